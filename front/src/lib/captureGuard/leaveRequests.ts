// Where a running capture meets the ways out: in-app navigation, the browser
// leaving the page, and the desktop window's close button.
import type { BeforeNavigate } from '@sveltejs/kit';
import { navigate } from '$lib/platform/navigation';
import { invokeHost } from '$lib/platform/host';
import { captureGuard } from './captureGuard.svelte';

/** For the root layout's beforeNavigate: holds a navigation until the user has answered. */
export function guardNavigation(navigation: BeforeNavigate): void {
	if (!captureGuard.running) return;
	navigation.cancel();
	// Reload, closed tab or another site: only the browser's own question is possible.
	if (navigation.type === 'leave') return;
	const to = navigation.to?.url;
	if (!to) return;
	void captureGuard.confirmLeave('navigate').then((confirmed) => {
		if (confirmed) void navigate(to.pathname + to.search + to.hash);
	});
}

/**
 * The desktop host hands its window's close request to the page while a
 * capture runs. Confirmed, the captures are saved and the window closes; a
 * close the page asks for itself is not handed back.
 */
export async function answerCloseRequest(): Promise<void> {
	if (!(await captureGuard.confirmLeave('close'))) return;
	try {
		await invokeHost('window.close');
	} catch (error) {
		console.error('Closing the window failed:', error);
	}
}
