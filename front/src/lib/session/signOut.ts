// Ends the session: forget the token and the shared state, then reload the
// target page so that no module keeps anything from the old session.
import { storageClear, storageRemove } from '$lib/platform/storage';
import { navigate, loadPage } from '$lib/platform/navigation';
import { userStore } from '$lib/stores/user.svelte';
import { teamsStore } from '$lib/stores/teams.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { invitationsStore } from '$lib/stores/invitations.svelte';
import { foldersStore } from '$lib/stores/folders.svelte';
import { captureGuard, FORCED_STOP_LIMIT_MS } from '$lib/captureGuard/captureGuard.svelte';

async function clearEverything(): Promise<void> {
	await storageClear({ persistent: false });
	await storageRemove('authToken');
	await storageRemove('locale');
}

function clearStores(): void {
	userStore.clearUser();
	teamsStore.clear();
	previewsStore.clear();
	invitationsStore.clear();
	foldersStore.clear();
}

/** A capture still running is stopped and saved first: signing out never throws it away. */
async function saveCaptures(): Promise<void> {
	try {
		await captureGuard.stopAll(FORCED_STOP_LIMIT_MS);
	} catch (error) {
		console.error('Stopping the captures before signing out failed:', error);
	}
	captureGuard.forget();
}

export async function signOut(target: string = '/login'): Promise<void> {
	await saveCaptures();
	try {
		await clearEverything();
		await navigate('/logout', { replace: true });
		clearStores();
		loadPage(target);
	} catch (error) {
		console.error('Logout error:', error);
		try {
			await clearEverything();
			clearStores();
		} finally {
			loadPage(target);
		}
	}
}
