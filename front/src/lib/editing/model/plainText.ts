// The transcript as plain text, for the clipboard.
import type { TranscriptionDocument } from '$lib/transcript/types';

export function transcriptToPlainText(document: TranscriptionDocument): string {
	const metadatas = document.content?.metadatas;
	const names = metadatas?.speaker_names ?? {};
	const minutes = (Number(metadatas?.duration) || 0) / 60;
	let text = `Titre : ${document.infos?.title ?? ''}\n`;
	text += `Nombre d'intervenants: ${metadatas?.number_speakers ?? 0}\n`;
	text += `Durée : ${minutes.toFixed(2)} minutes\n\n\n`;
	for (const segment of document.content?.segments ?? []) {
		text += `${segment.start}s - ${segment.end}s | ${names[String(segment.speaker_id)] ?? ''}\n`;
		text += segment.sentences.map((sentence) => sentence.text).join(' ') + '\n\n';
	}
	return text;
}
