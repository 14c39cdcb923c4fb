// The assistant's requests. Streamed questions are plain fetches (the body is
// read as it arrives); everything else goes through apiRequest.
import {
	ApiRequestError,
	apiRequest,
	buildApiUrl,
	getAuthHeaders,
	mapApiError
} from '$lib/api/client';
import type { TranscriptionDocument } from '$lib/transcript/types';
import type { ChatMessage, ConversationEntry } from './types';

const chat = (identifier: string) => '/chat/' + encodeURIComponent(identifier);

export interface ChatRecord {
	identifier?: string;
	title?: string;
	pinned?: boolean;
	messages?: ChatMessage[];
}

export interface SharedAnswer {
	answer?: string;
	chat_identifier?: string;
	chat_session?: { identifier?: string; messages?: ChatMessage[] };
	new_title?: string;
}

export function listChats(transcriptId: string, shared: boolean): Promise<ConversationEntry[]> {
	const path =
		(shared ? '/share/transcription/' : '/transcription/') +
		encodeURIComponent(transcriptId) +
		'/chats';
	return apiRequest(path, 'Erreur chargement historique');
}

export function openChat(identifier: string, shared: boolean): Promise<ChatRecord> {
	return apiRequest((shared ? '/share' : '') + chat(identifier), 'Conversation introuvable');
}

export function pinChat(
	identifier: string,
	pinned: boolean
): Promise<Partial<ConversationEntry> | null> {
	return apiRequest(chat(identifier) + '/pin', 'Erreur', {
		method: 'PUT',
		body: JSON.stringify({ pinned })
	});
}

export function deleteChat(identifier: string): Promise<unknown> {
	return apiRequest(chat(identifier), 'Erreur suppression', { method: 'DELETE' });
}

export function loadActions(): Promise<unknown> {
	return apiRequest('/api/actions', 'Erreur chargement actions');
}

export function refreshTranscript(transcriptId: string): Promise<TranscriptionDocument> {
	return apiRequest(
		'/users/me/transcription/' + encodeURIComponent(transcriptId) + '?audio=true',
		'Erreur lors de la mise à jour du contenu'
	);
}

export function askSharedFirst(question: string, transcriptId: string): Promise<SharedAnswer> {
	return apiRequest('/chat/shared/new', 'Erreur création chat', {
		method: 'POST',
		body: JSON.stringify({ question, transcription_identifier: transcriptId })
	});
}

export function askSharedNext(
	identifier: string,
	message: string,
	history: ChatMessage[],
	transcriptId: string
): Promise<SharedAnswer> {
	return apiRequest(
		'/chat/shared/' + encodeURIComponent(identifier) + '/message',
		'Erreur envoi message',
		{
			method: 'POST',
			body: JSON.stringify({
				message,
				chat_history: history.map(({ role, content, name }) => ({
					role,
					content,
					...(name ? { name } : {})
				})),
				transcription_identifier: transcriptId
			})
		}
	);
}

/** An accepted streamed answer; a refused one or one without a body is an error carrying the response text. */
async function streamedPost(path: string, body: unknown): Promise<Response> {
	const response = await fetch(buildApiUrl(path), {
		method: 'POST',
		headers: { 'Content-Type': 'application/json', ...(await getAuthHeaders()) },
		body: JSON.stringify(body)
	});
	if (!response.ok || !response.body) {
		const text = await response.text().catch(() => '');
		// An expired session ends here as it does for every other request.
		if (response.status === 401) await mapApiError(new ApiRequestError(text, 401, null));
		throw new Error(text || `HTTP ${response.status}`);
	}
	return response;
}

export const askStreamedFirst = (question: string, transcriptId: string) =>
	streamedPost('/chat/new/stream', { question, transcription_identifier: transcriptId });

export const askStreamedNext = (identifier: string, message: string) =>
	streamedPost(chat(identifier) + '/message/stream', { message });
