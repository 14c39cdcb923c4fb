// Tool messages: their labels, and which tools change the transcript's body.
import type { ChatMessage } from './types';

const TOOL_LABELS: Record<string, string> = {
	get_transcription_content: 'Analyse du contenu de la transcription',
	update_transcription_title: 'Modification du titre',
	update_transcription_context: 'Modification du contexte',
	find_and_replace_in_transcription: 'Recherche et remplacement',
	merge_speakers_in_transcription: 'Fusion des intervenants',
	rename_speaker_names_in_transcription: 'Renommage des intervenants'
};

export function toolLabel(name: unknown): string {
	const text = typeof name === 'string' ? name : '';
	return Object.hasOwn(TOOL_LABELS, text) ? TOOL_LABELS[text] : text;
}

// The title comes through the new-title value, so its tool needs no reload.
const RELOADING_TOOLS = new Set([
	'find_and_replace_in_transcription',
	'merge_speakers_in_transcription',
	'rename_speaker_names_in_transcription',
	'update_transcription_context'
]);

export function needsTranscriptReload(messages: readonly ChatMessage[]): boolean {
	return messages.some(
		(m) => m.role === 'tool' && typeof m.name === 'string' && RELOADING_TOOLS.has(m.name)
	);
}

/** Assistant messages with no text that only call tools are not shown. */
export function isShown(message: ChatMessage): boolean {
	if (message.role !== 'assistant') return true;
	if (message.streaming) return true;
	const calls = Array.isArray(message.tool_calls) && message.tool_calls.length > 0;
	return !(calls && (message.content ?? '') === '');
}
