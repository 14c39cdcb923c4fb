// The service requests of transcript editing.
import { apiRequest, buildApiUrl, getAuthHeaders } from '$lib/api/client';
import type { TranscriptionDocument } from '$lib/transcript/types';
import type { TranscriptContent } from './model/content';

const transcriptionPath = (identifier: string) =>
	'/users/me/transcription/' + encodeURIComponent(identifier);

export function saveContent(identifier: string, content: TranscriptContent): Promise<unknown> {
	return apiRequest(transcriptionPath(identifier), 'Erreur lors de la mise à jour du contenu', {
		method: 'PUT',
		body: JSON.stringify({ content })
	});
}

export function saveInfos(
	identifier: string,
	infos: TranscriptionDocument['infos'],
	message: string
): Promise<unknown> {
	return apiRequest(transcriptionPath(identifier), message, {
		method: 'PUT',
		body: JSON.stringify({ infos })
	});
}

/** The exported file; a refused export is an error. */
export async function fetchExport(
	identifier: string,
	format: string,
	language: string
): Promise<Response> {
	let path = `/export/${encodeURIComponent(identifier)}?format=${encodeURIComponent(format)}`;
	if (language) path += `&language=${encodeURIComponent(language)}`;
	const response = await fetch(buildApiUrl(path), { headers: await getAuthHeaders() });
	if (!response.ok) throw new Error("Erreur lors de l'export");
	return response;
}

/** Debug: the audio of one turn, cut by the service. */
export async function fetchSegmentAudio(
	identifier: string,
	start: number,
	end: number
): Promise<Response> {
	const response = await fetch(
		buildApiUrl('/api/debug/audio-segment/' + encodeURIComponent(identifier)),
		{
			method: 'POST',
			headers: { ...(await getAuthHeaders()), 'Content-Type': 'application/json' },
			body: JSON.stringify({ start_time: start, end_time: end })
		}
	);
	if (!response.ok) throw new Error(`Segment audio request failed (${response.status})`);
	return response;
}
