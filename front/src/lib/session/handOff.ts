// The session token handed over in the page address ("authToken"). The host
// or the mobile shell opens its window with it once; after that, an address
// carrying a token came from somewhere else (a deep link, a link inside a
// transcript, a reload caused by either) and would swap the user's account.
// So the token is taken only from the first document a window loads, and only
// while that document is still at the address it was loaded with.

/** Query keys that carry a session; deep links lose them before they are followed. */
const SESSION_KEYS = ['authtoken', 'token', 'access_token', 'refresh_token', 'id_token'];

/** Set in the window's session storage by its first document. */
export const WINDOW_LOADED_KEY = 'norvane-window-loaded';

export function isSessionKey(key: string): boolean {
	return SESSION_KEYS.includes(key.toLowerCase());
}

/** `search` ("?a=1&authToken=x") without its session keys; "" when nothing is left. */
export function withoutSessionKeys(search: string): string {
	const params = new URLSearchParams(search);
	for (const key of [...params.keys()]) if (isSessionKey(key)) params.delete(key);
	const rest = params.toString();
	return rest ? '?' + rest : '';
}

/**
 * Notes in `storage` that this window has loaded a document; true when none
 * had before. Without a working storage nothing counts as first.
 */
export function markWindowLoaded(storage: () => Storage): boolean {
	try {
		const area = storage();
		const first = area.getItem(WINDOW_LOADED_KEY) === null;
		area.setItem(WINDOW_LOADED_KEY, '1');
		return first;
	} catch {
		return false;
	}
}

export interface HandOff {
	/** The handed-over token when `url` is the first document's own address, else null. */
	tokenFor(url: URL): string | null;
}

export function createHandOff(initial: URL, firstDocument: boolean): HandOff {
	const token = firstDocument ? initial.searchParams.get('authToken') : null;
	const address = initial.pathname + initial.search;
	return {
		tokenFor: (url) => (token && url.pathname + url.search === address ? token : null)
	};
}

let current: HandOff | null = null;

/** This document's hand-off, decided on first use. */
export function handOff(): HandOff {
	if (!current) {
		const first = markWindowLoaded(() => window.sessionStorage);
		current = createHandOff(new URL(window.location.href), first);
	}
	return current;
}
