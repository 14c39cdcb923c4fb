// What the transcript route loads before the page shows.
import { storageGet, storageSet } from '$lib/platform/storage';
import { handOff } from '$lib/session/handOff';
import { fetchTranscription } from './requests';
import type { TranscriptionDocument } from './types';

export interface TranscriptRouteData {
	transcription_identifier: string;
	transcription: TranscriptionDocument | null;
	/** The document could not be fetched (its message has been shown). */
	failed: boolean;
}

/**
 * Takes a session token handed over in the first document's address ("authToken"), then fetches
 * the document. Without any token nothing is fetched: the page sends the user
 * to the sign-in screen.
 */
export async function loadTranscriptRoute(
	identifier: string,
	url: URL
): Promise<TranscriptRouteData> {
	// Only a token the window was opened with: one in a link followed later
	// would swap the user's account.
	const handed = handOff().tokenFor(url);
	if (handed) await storageSet('authToken', handed);
	const empty = { transcription_identifier: identifier, transcription: null };
	if (!(await storageGet('authToken'))) return { ...empty, failed: false };
	try {
		return { ...empty, transcription: await fetchTranscription(identifier), failed: false };
	} catch {
		return { ...empty, failed: true };
	}
}

/** The address without "authToken" (path, other parameters and fragment kept), or null when absent. */
export function withoutToken(href: string): string | null {
	const url = new URL(href);
	if (!url.searchParams.has('authToken')) return null;
	url.searchParams.delete('authToken');
	return url.pathname + url.search + url.hash;
}
