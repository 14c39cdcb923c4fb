// In-app navigation, kept behind one module so that library code can be tested
// without the router.
import { goto } from '$app/navigation';

export function navigate(path: string, options: { replace?: boolean } = {}): Promise<void> {
	// Paths here are built by the app itself (no base path is configured).
	// eslint-disable-next-line svelte/no-navigation-without-resolve
	return goto(path, { replaceState: options.replace ?? false });
}

/** The current path with its query, as the address bar shows it. */
export function currentPathAndQuery(): string {
	return window.location.pathname + window.location.search;
}

/** Full page load, so that every module starts afresh. */
export function loadPage(target: string): void {
	window.location.assign(target);
}
