// Ends the session: forget the token and the shared state, then reload the
// target page so that no module keeps anything from the old session.
import { storageClear, storageRemove } from '$lib/platform/storage';
import { navigate, loadPage } from '$lib/platform/navigation';
import { resetSessionStores } from '$lib/stores/sessionStores';
import { captureGuard, FORCED_STOP_LIMIT_MS } from '$lib/captureGuard/captureGuard.svelte';

async function clearEverything(): Promise<void> {
	await storageClear({ persistent: false });
	await storageRemove('authToken');
	await storageRemove('locale');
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
		resetSessionStores();
		loadPage(target);
	} catch (error) {
		console.error('Logout error:', error);
		try {
			await clearEverything();
			resetSessionStores();
		} finally {
			loadPage(target);
		}
	}
}
