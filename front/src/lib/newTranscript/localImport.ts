// Turning a saved local recording into a file to upload, with its notes as
// context lines and its notes and markers as transcription events.
import { formatClock, sanitizeFileName } from '$lib/recorder/format';
import { toTranscriptionEvents } from '$lib/recorder/events';
import type { LocalRecording, RecordingNote, TranscriptionEvent } from '$lib/recorder/types';

const EXTENSION_WORDS = ['mp3', 'aac', 'mp4', 'wav'];

function extensionOf(type: string): string {
	return EXTENSION_WORDS.find((word) => type.includes(word)) ?? 'webm';
}

export function recordingFileType(
	recording: Pick<LocalRecording, 'mimeType'>,
	audio: Blob
): string {
	return recording.mimeType || audio.type || 'audio/webm';
}

/** The sanitised name (or "enregistrement-" + id), with an extension when it has none. */
export function recordingFileName(
	recording: Pick<LocalRecording, 'id' | 'name'>,
	type: string
): string {
	const name = sanitizeFileName((recording.name ?? '').trim()) || `enregistrement-${recording.id}`;
	return name.includes('.') ? name : `${name}.${extensionOf(type)}`;
}

/** One "mm:ss.t - text" line per note, in time order; "" without notes. */
export function notesContext(notes: RecordingNote[] | undefined): string {
	return [...(notes ?? [])]
		.sort((a, b) => (a.timestamp ?? 0) - (b.timestamp ?? 0))
		.map((note) => `${formatClock(note.timestamp)} - ${note.text}`)
		.join('\n');
}

export interface PreparedImport {
	file: File;
	context: string;
	title: string;
	events: TranscriptionEvent[];
}

export function prepareImport(
	recording: LocalRecording,
	audio: Blob,
	givenEvents?: TranscriptionEvent[] | null
): PreparedImport {
	const type = recordingFileType(recording, audio);
	const file = new File([audio], recordingFileName(recording, type), { type });
	return {
		file,
		context: notesContext(recording.notes),
		title: recording.name,
		events:
			Array.isArray(givenEvents) && givenEvents.length > 0
				? givenEvents
				: toTranscriptionEvents(recording)
	};
}
