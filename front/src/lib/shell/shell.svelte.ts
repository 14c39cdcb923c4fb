// The workspace sidebar's own state; it outlives page changes.
import { invitationsStore } from '$lib/stores/invitations.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { showToast } from '$lib/components/ui/toast';

export const TREE_LOAD_ERROR = 'Erreur lors du chargement des fichiers';

class ShellState {
	/** The 70 px rail (wide windows only). */
	collapsed = $state(false);
	menuOpen = $state(false);
	feedbackOpen = $state(false);
	/** The tree's first load: placeholder rows meanwhile. */
	loadingTree = $state(false);

	toggleCollapsed(): void {
		this.collapsed = !this.collapsed;
		if (this.collapsed) this.menuOpen = false;
	}

	expand(): void {
		this.collapsed = false;
	}

	openFeedback(): void {
		this.menuOpen = false;
		this.feedbackOpen = true;
	}

	/** The tree, then the invitations, once per sidebar mount. */
	async load(): Promise<void> {
		this.loadingTree = true;
		try {
			const loaded = await previewsStore.refreshOrJoin({ quiet: true });
			if (!loaded) showToast(TREE_LOAD_ERROR, 'error');
		} finally {
			this.loadingTree = false;
		}
		await invitationsStore.refreshInvitations().catch(() => {});
	}
}

export const shell = new ShellState();
