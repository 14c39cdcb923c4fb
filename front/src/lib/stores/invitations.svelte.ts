import { apiRequest } from '$lib/api/client';
import type { Invitation } from '$lib/api/types';

class InvitationsStore {
	data = $state<Invitation[]>([]);

	get pendingCount(): number {
		return this.data.length;
	}

	async refreshInvitations(): Promise<Invitation[]> {
		const answer = await apiRequest<Invitation[] | null>(
			'/api/invitations',
			'Erreur lors du chargement des invitations'
		);
		this.data = Array.isArray(answer) ? answer : [];
		return this.data;
	}

	createInvitation(teamIdentifier: string, userEmails: string[]): Promise<unknown> {
		return apiRequest('/api/invitation', "Erreur lors de l'envoi des invitations", {
			method: 'POST',
			credentials: 'include',
			body: JSON.stringify({ team_identifier: teamIdentifier, user_emails: userEmails })
		});
	}

	reset(): void {
		this.data = [];
	}
}

export const invitationsStore = new InvitationsStore();
