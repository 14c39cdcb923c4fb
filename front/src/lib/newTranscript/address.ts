// Changes to the page address that must not reload the screen.
import { replaceState } from '$app/navigation';
import { page } from '$app/state';

/** Drops the given query keys with a history replacement; nothing when none is there. */
export function dropQueryKeys(...keys: string[]): void {
	const url = new URL(window.location.href);
	if (!keys.some((key) => url.searchParams.has(key))) return;
	for (const key of keys) url.searchParams.delete(key);
	try {
		// The current path with its query: no base path is configured.
		// eslint-disable-next-line svelte/no-navigation-without-resolve
		replaceState(url.pathname + url.search + url.hash, page.state);
	} catch {
		// Before the router runs (tests, start-up): the plain history call.
		history.replaceState(history.state, '', url.pathname + url.search + url.hash);
	}
}
