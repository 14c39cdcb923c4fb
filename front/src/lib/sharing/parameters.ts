// What the share dialog saves, and what the public page shows.
import type { TranscriptionDocument } from '$lib/transcript/types';

export interface ShareState {
	shared: boolean;
	share_parameters: { show_tags: boolean; show_pinned_chats: boolean };
}

export const SHARE_TYPES = [
	{ value: 'public', title: 'Publique', description: 'Tous les utilisateurs disposants du lien.' },
	{ value: 'team', title: 'Équipe', description: 'Tous les membres de mon équipe.' }
] as const;

export type ShareType = (typeof SHARE_TYPES)[number]['value'];

/** The document's sharing as saved (tags shown and pinned chats hidden when it says nothing). */
export function shareStateOf(doc: Pick<TranscriptionDocument, 'shared' | 'share_parameters'>) {
	return {
		shared: doc.shared === true,
		share_parameters: {
			show_tags: doc.share_parameters?.show_tags ?? true,
			show_pinned_chats: doc.share_parameters?.show_pinned_chats ?? false
		}
	} satisfies ShareState;
}

/** Every distinct speaker of the body, the unknown one included. */
export function speakerCount(content: TranscriptionDocument['content']): number {
	return new Set((content?.segments ?? []).map((s) => s.speaker_id)).size;
}
