// In-app navigation, kept behind one module so that library code can be tested
// without the router.
import { goto } from '$app/navigation';

export function navigate(
	path: string,
	options: { replace?: boolean; invalidateAll?: boolean } = {}
): Promise<void> {
	// Paths here are built by the app itself (no base path is configured).
	// eslint-disable-next-line svelte/no-navigation-without-resolve
	return goto(path, {
		replaceState: options.replace ?? false,
		invalidateAll: options.invalidateAll ?? false
	});
}

/** The current path with its query, as the address bar shows it. */
export function currentPathAndQuery(): string {
	return window.location.pathname + window.location.search;
}

/** Full page load, so that every module starts afresh. */
export function loadPage(target: string): void {
	window.location.assign(target);
}

/** Reloads the current page. */
export function reloadPage(): void {
	window.location.reload();
}
