// Sharing requests: the owner's save and the public page's read.
import { apiRequest } from '$lib/api/client';
import type { TranscriptionDocument } from '$lib/transcript/types';
import type { ShareState } from './parameters';

export const saveSharing = (identifier: string, state: ShareState) =>
	apiRequest<unknown>(
		'/users/me/transcription/' + encodeURIComponent(identifier),
		'Erreur lors de la mise à jour des paramètres de partage',
		{ method: 'PUT', body: JSON.stringify(state) }
	);

/** No session is needed; without one no token is sent (apiRequest adds none). */
export const fetchSharedTranscription = (identifier: string) =>
	apiRequest<TranscriptionDocument>(
		'/api/share/transcription/' + encodeURIComponent(identifier) + '?audio=true',
		'Erreur lors du chargement de la transcription partagée',
		{ suppressErrorMessage: true }
	);
