import type { LocalRecording, TranscriptionEvent } from './types';

function isoOr(epochMs: unknown, fallback: string): string {
	if (typeof epochMs !== 'number' || !Number.isFinite(epochMs)) return fallback;
	const date = new Date(epochMs);
	return Number.isNaN(date.getTime()) ? fallback : date.toISOString();
}

const seconds = (value: unknown) =>
	typeof value === 'number' && Number.isFinite(value) ? value : 0;

/** Notes and markers in time order, notes first at equal times. */
export function toTranscriptionEvents(
	recording: Pick<LocalRecording, 'notes' | 'flags' | 'createdAt'>
): TranscriptionEvent[] {
	const now = new Date().toISOString();
	const notes: TranscriptionEvent[] = (recording.notes ?? []).map((note) => ({
		type: 'note',
		timestamp: seconds(note.timestamp),
		content: note.text,
		created_at: isoOr(note.createdAt, now)
	}));
	const flags: TranscriptionEvent[] = (recording.flags ?? []).map((flag) => ({
		type: 'flag',
		timestamp: seconds(flag.timestamp),
		content: flag.label,
		created_at: isoOr(recording.createdAt, now)
	}));
	// Stable sort keeps notes ahead of markers at equal times.
	return [...notes, ...flags].sort((a, b) => a.timestamp - b.timestamp);
}
