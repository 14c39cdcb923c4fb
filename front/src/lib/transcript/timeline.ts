// The body's time line: speaker turns and events in one ordered list.
import type { TranscriptSegment, TranscriptionEvent } from './types';

export type TimelineItem =
	| { kind: 'segment'; key: string; position: number; segment: TranscriptSegment }
	| { kind: 'event'; key: string; position: number; event: TranscriptionEvent; index: number };

const SAME_TIME = 0.001;

// The same turn (or event at the same place) gives the same item object, so a
// redrawn time line leaves the turns an edit did not touch alone.
const segmentItems = new WeakMap<TranscriptSegment, TimelineItem>();
const eventItems = new WeakMap<TranscriptionEvent, Map<number, TimelineItem>>();

function segmentItem(segment: TranscriptSegment): TimelineItem {
	let item = segmentItems.get(segment);
	if (!item) {
		item = { kind: 'segment', key: `segment-${segment.id}`, position: segment.start, segment };
		segmentItems.set(segment, item);
	}
	return item;
}

function eventItem(event: TranscriptionEvent, index: number): TimelineItem {
	let byIndex = eventItems.get(event);
	if (!byIndex) eventItems.set(event, (byIndex = new Map()));
	let item = byIndex.get(index);
	if (!item) {
		const position =
			typeof event.timestamp === 'number' && !Number.isNaN(event.timestamp) ? event.timestamp : 0;
		item = {
			kind: 'event',
			key: `event-${index}-${Math.round(position * 1000)}`,
			position,
			event,
			index
		};
		byIndex.set(index, item);
	}
	return item;
}

/** Turns and events by position; at the same time (within 1 ms) the turn comes first. */
export function timelineItems(
	segments: TranscriptSegment[],
	events: TranscriptionEvent[] | null | undefined
): TimelineItem[] {
	const items: TimelineItem[] = segments.map(segmentItem);
	(events ?? []).forEach((event, index) => items.push(eventItem(event, index)));
	// Array.prototype.sort is stable, so turns keep their own order among equals.
	return items.sort((a, b) => {
		if (Math.abs(a.position - b.position) < SAME_TIME) {
			if (a.kind !== b.kind) return a.kind === 'segment' ? -1 : 1;
			return 0;
		}
		return a.position - b.position;
	});
}
