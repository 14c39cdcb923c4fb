// The service requests of the new-transcription screen (the upload itself is in upload.ts).
import { apiRequest } from '$lib/api/client';
import type { TranscriptionEvent } from '$lib/recorder/types';

export interface QuickAction {
	id: number | string;
	label: string;
}

/** The quick actions of type "prompt"; a failure is logged and leaves none. */
export async function loadPromptActions(): Promise<QuickAction[]> {
	try {
		const answer = await apiRequest<unknown>(
			'/api/actions',
			'Erreur lors du chargement des actions rapides',
			// Without quick actions the screen works all the same: log only.
			{ suppressErrorMessage: true }
		);
		if (!Array.isArray(answer)) return [];
		return answer
			.filter((a) => a && typeof a === 'object' && a.type === 'prompt')
			.map((a) => ({ id: a.id, label: String(a.label ?? '') }));
	} catch (error) {
		console.error('Failed to load quick actions:', error);
		return [];
	}
}

export function discardUpload(fileName: string): Promise<unknown> {
	return apiRequest('/api/file', 'Erreur lors de la suppression du fichier', {
		method: 'DELETE',
		body: JSON.stringify({ file_name: fileName })
	});
}

export interface CreateBody {
	context: string;
	events: TranscriptionEvent[];
	team_id: number | string | null;
	file_name: string | null;
	upload_id: string | null;
	folder_id: number | string | null;
	num_spks: null;
	auto_action_id: number | null;
	disable_vad: boolean;
	title: string | null;
	order: string | null;
}

/** The selected action as a number when it is a positive integer, else null. */
export function autoActionId(selected: string): number | null {
	const text = String(selected ?? '').trim();
	if (!/^\d+$/.test(text)) return null;
	const value = Number(text);
	return Number.isSafeInteger(value) && value > 0 ? value : null;
}

export function createTranscription(
	body: CreateBody
): Promise<{ transcription_identifier: string }> {
	return apiRequest('/new_transcription', 'Erreur lors de la création de la transcription', {
		method: 'POST',
		body: JSON.stringify(body),
		suppressErrorMessage: true
	});
}

export type CreateFailure = 'notice' | 'reset-draft' | 'keep';

/**
 * What a failed creation does to the form: 445 explains itself in the notice
 * dialog; a draft the service no longer knows (400, 404) is dropped; anything
 * else keeps the form as it was so that the user can try again.
 */
export function createFailureOutcome(status: number | undefined, hasDraft: boolean): CreateFailure {
	if (status === 445) return 'notice';
	return hasDraft && (status === 400 || status === 404) ? 'reset-draft' : 'keep';
}
