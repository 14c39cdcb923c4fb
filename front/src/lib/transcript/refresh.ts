// A newer document replaces the open one, and its preview the sidebar's entry.
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import type { TranscriptionDocument } from './types';

export function replaceOpenDocument(document: TranscriptionDocument): void {
	currentTranscriptionStore.content = document;
	if (typeof document.preview !== 'string') return;
	const index = previewsStore.transcriptions.findIndex(
		(entry) => entry.identifier === document.identifier
	);
	if (index === -1) return;
	const list = [...previewsStore.transcriptions];
	list[index] = { ...list[index], preview: document.preview };
	previewsStore.transcriptions = list;
}
