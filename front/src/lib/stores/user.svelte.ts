import { apiRequest } from '$lib/api/client';
import { websocketClient } from '$lib/realtime/websocketClient';
import { organizationStore } from './organization.svelte';
import type { SpecialVersion, Subscription, User } from '$lib/api/types';

class UserStore {
	data = $state<User | null>(null);
	subscription = $state<Subscription | null>(null);
	specialVersions = $state<SpecialVersion[] | null>(null);
	isLoading = $state(false);
	isSubscriptionLoading = $state(false);

	async getUser(): Promise<User | null> {
		this.isLoading = true;
		try {
			this.data = await apiRequest<User>(
				'/api/users/me',
				"Erreur lors de la récupération de l'utilisateur"
			);
			this.specialVersions = await apiRequest<SpecialVersion[]>(
				'/api/special_versions',
				'Erreur lors de la récupération des versions spéciales'
			);
			return this.data;
		} finally {
			this.isLoading = false;
		}
	}

	updateUser(changes: Partial<User>): void {
		if (!changes || typeof changes !== 'object' || Array.isArray(changes)) return;
		if (!this.data) return;
		this.data = { ...this.data, ...changes };
	}

	async refreshSubscription(): Promise<void> {
		this.isSubscriptionLoading = true;
		try {
			const usage = await apiRequest<Subscription>(
				'/api/subscription/me',
				"Erreur lors de la récupération de l'abonnement"
			);
			this.updateSubscription(usage);
		} finally {
			this.isSubscriptionLoading = false;
		}
	}

	updateSubscription(usage: Subscription | null): void {
		this.subscription = usage;
		if (!organizationStore.data) {
			organizationStore.loadOrganization().catch(() => {});
		}
	}

	reset(): void {
		this.data = null;
		this.subscription = null;
		this.isLoading = false;
		this.isSubscriptionLoading = false;
		websocketClient.disconnect();
	}
}

export const userStore = new UserStore();
