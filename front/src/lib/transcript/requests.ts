// The service requests of the transcript page.
import { apiRequest, buildApiUrl, getAuthHeaders } from '$lib/api/client';
import type { TranscriptTag, TranscriptionDocument } from './types';

const transcriptionPath = (identifier: string) =>
	'/users/me/transcription/' + encodeURIComponent(identifier);

export function fetchTranscription(
	identifier: string,
	message = 'Failed to retrieve transcription'
): Promise<TranscriptionDocument> {
	return apiRequest<TranscriptionDocument>(transcriptionPath(identifier) + '?audio=true', message);
}

export const refreshTranscription = (identifier: string) =>
	fetchTranscription(identifier, 'Erreur lors de la mise à jour des données');

export function fetchStatus(identifier: string): Promise<{ status?: string } | null> {
	return apiRequest(
		transcriptionPath(identifier) + '/status',
		'Erreur lors de la vérification du statut'
	);
}

export function fetchProcessingTimes(minutes: number): Promise<unknown> {
	return apiRequest(
		'/api/processing_times/' + encodeURIComponent(String(minutes)),
		'Erreur lors de la récupération du temps de traitement'
	);
}

export function fetchTags(): Promise<TranscriptTag[]> {
	return apiRequest<TranscriptTag[]>('/api/tags', 'Erreur lors de la récupération des tags', {
		suppressErrorMessage: true
	});
}

export function setEditable(identifier: string, editable: boolean): Promise<unknown> {
	return apiRequest(
		transcriptionPath(identifier),
		'Erreur lors de la mise à jour du statut modifiable',
		{
			method: 'PUT',
			body: JSON.stringify({ editable })
		}
	);
}

export function deleteTranscription(identifier: string): Promise<unknown> {
	return apiRequest(transcriptionPath(identifier), 'Erreur lors de la suppression', {
		method: 'DELETE'
	});
}

/** Debug routes: plain requests with the session header; a failure is an error value. */
async function debugFetch(path: string, method = 'GET'): Promise<Response> {
	const response = await fetch(buildApiUrl(path), { method, headers: await getAuthHeaders() });
	if (!response.ok) throw new Error(`Debug request failed (${response.status})`);
	return response;
}

export const debugDownloadJson = (identifier: string) =>
	debugFetch('/api/debug/transcription-json/' + encodeURIComponent(identifier));

export const debugDownloadJsonAudio = (identifier: string) =>
	debugFetch('/api/debug/transcription-json-audio/' + encodeURIComponent(identifier));

export async function debugRecorrect(identifier: string): Promise<TranscriptionDocument> {
	await debugFetch('/api/debug/recorrect-transcription/' + encodeURIComponent(identifier), 'POST');
	const response = await debugFetch(
		'/api/users/me/transcription/' + encodeURIComponent(identifier) + '?audio=true'
	);
	return (await response.json()) as TranscriptionDocument;
}
