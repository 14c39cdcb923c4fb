// Requests of the library that no store holds.
import { apiRequest } from '$lib/api/client';

export function deleteTranscription(
	identifier: string,
	options: { suppressErrorMessage?: boolean } = {}
): Promise<unknown> {
	return apiRequest(
		'/users/me/transcription/' + encodeURIComponent(identifier),
		'Erreur lors de la suppression de la transcription',
		{ method: 'DELETE', ...options }
	);
}
