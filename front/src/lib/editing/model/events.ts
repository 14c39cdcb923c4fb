// Notes and flags: where a new one goes in a gap, and their changes.
import type { TimelineItem } from '$lib/transcript/timeline';
import type { TranscriptionEvent } from '$lib/transcript/types';
import type { TranscriptContent } from './content';

const GAP_MARGIN = 0.01;

const numberOr = (value: unknown, fallback: number) =>
	typeof value === 'number' && !Number.isNaN(value) ? value : fallback;

function itemStart(item: TimelineItem): unknown {
	return item.kind === 'segment' ? item.segment.start : item.event.timestamp;
}

/** Middle of the free time between an item and the next one, at least 10 ms after the item. */
export function gapPosition(item: TimelineItem, next: TimelineItem | undefined): number {
	const end = item.kind === 'segment' ? item.segment.end : undefined;
	const current = numberOr(end ?? itemStart(item), 0);
	const following = next ? numberOr(itemStart(next), current) : current;
	const lower = current + GAP_MARGIN;
	const upper = following - GAP_MARGIN;
	return upper <= lower ? lower : (lower + upper) / 2;
}

export function newEvent(type: TranscriptionEvent['type'], timestamp: number): TranscriptionEvent {
	return {
		type,
		timestamp,
		content: type === 'note' ? 'Nouvelle note' : null,
		created_at: new Date().toISOString()
	};
}

export interface EventInsert {
	content: TranscriptContent;
	/** The new event's index in the sorted list. */
	index: number;
}

/** Adds the event and keeps the list in time order (equal times keep their order). */
export function insertEvent(content: TranscriptContent, event: TranscriptionEvent): EventInsert {
	const events = [...(content.events ?? []), event].sort(
		(a, b) => numberOr(a.timestamp, 0) - numberOr(b.timestamp, 0)
	);
	return { content: { ...content, events }, index: events.indexOf(event) };
}

export function updateEventContent(
	content: TranscriptContent,
	index: number,
	text: string
): TranscriptContent {
	const events = [...(content.events ?? [])];
	if (!events[index]) return content;
	events[index] = { ...events[index], content: text };
	return { ...content, events };
}

export function deleteEvent(content: TranscriptContent, index: number): TranscriptContent {
	const events = content.events ?? [];
	if (!events[index]) return content;
	return { ...content, events: events.filter((_, i) => i !== index) };
}
