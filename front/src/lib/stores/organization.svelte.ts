import { apiRequest, mapApiError } from '$lib/api/client';
import { showToast } from '$lib/components/ui/toast';
import type { Organization, OrganizationMember } from '$lib/api/types';

function statusOf(error: unknown): number | undefined {
	const e = error as { status?: number; response?: { status?: number } } | null;
	return e?.response?.status ?? e?.status;
}

class OrganizationStore {
	data = $state<Organization | null>(null);
	members = $state<OrganizationMember[]>([]);
	isLoading = $state(false);
	isLoadingMembers = $state(false);
	errorMessage = $state<string | null>(null);

	private path(suffix = ''): string {
		if (!this.data || this.data.id === undefined || this.data.id === null) {
			throw new Error('No organisation loaded');
		}
		const key = this.data.identifier ?? this.data.id;
		return '/api/organization/' + encodeURIComponent(String(key)) + suffix;
	}

	async loadOrganization(): Promise<void> {
		this.isLoading = true;
		this.errorMessage = null;
		try {
			// A user without organisation gets a 404: that is an answer, not an error,
			// so the request helper must not show it.
			this.data = await apiRequest<Organization>(
				'/api/organization',
				"Erreur lors du chargement de l'organisation",
				{ suppressErrorMessage: true }
			);
		} catch (error) {
			if (statusOf(error) === 404) {
				this.data = null;
			} else {
				console.error('Error loading organization:', error);
				this.errorMessage = await mapApiError(error, "Erreur lors du chargement de l'organisation");
				showToast(this.errorMessage, 'error');
			}
		} finally {
			this.isLoading = false;
		}
	}

	async loadMembers(): Promise<void> {
		if (!this.data || this.data.id === undefined || this.data.id === null) return;
		this.isLoadingMembers = true;
		try {
			const answer = await apiRequest<OrganizationMember[]>(
				this.path('/members'),
				"Erreur lors du chargement des membres de l'organisation"
			);
			this.members = Array.isArray(answer) ? answer : [];
		} finally {
			this.isLoadingMembers = false;
		}
	}

	async updateName(name: string): Promise<void> {
		const current = this.data;
		await apiRequest(this.path(), 'Erreur lors de la mise à jour du nom', {
			method: 'PUT',
			credentials: 'include',
			body: JSON.stringify({ ...current, name })
		});
		if (this.data) this.data = { ...this.data, name };
		showToast("Nom de l'organisation mis à jour", 'success');
	}

	async addMember(firstName: string, lastName: string, email: string): Promise<void> {
		await apiRequest(this.path('/members'), "Erreur lors de l'ajout du membre", {
			method: 'POST',
			credentials: 'include',
			body: JSON.stringify({ first_name: firstName, last_name: lastName, email, role: 'member' })
		});
		await this.loadMembers();
		showToast('Membre ajouté avec succès', 'success');
	}

	async removeMember(memberId: number | string): Promise<void> {
		await apiRequest(
			this.path('/members/' + encodeURIComponent(String(memberId))),
			'Erreur lors de la suppression du membre',
			{ method: 'DELETE', credentials: 'include' }
		);
		this.members = this.members.filter((m) => m.id !== memberId);
		showToast('Membre supprimé avec succès', 'success');
	}

	async deleteOrganization(): Promise<void> {
		await apiRequest(this.path(), "Erreur lors de la suppression de l'organisation", {
			method: 'DELETE',
			credentials: 'include'
		});
		this.reset();
		showToast('Organisation supprimée avec succès', 'success');
	}

	reset(): void {
		this.data = null;
		this.members = [];
		this.isLoading = false;
		this.isLoadingMembers = false;
		this.errorMessage = null;
	}
}

export const organizationStore = new OrganizationStore();
