// The body's time line: speaker turns and events in one ordered list.
import type { TranscriptSegment, TranscriptionEvent } from './types';

export type TimelineItem =
	| { kind: 'segment'; key: string; position: number; segment: TranscriptSegment }
	| { kind: 'event'; key: string; position: number; event: TranscriptionEvent; index: number };

const SAME_TIME = 0.001;

/** Turns and events by position; at the same time (within 1 ms) the turn comes first. */
export function timelineItems(
	segments: TranscriptSegment[],
	events: TranscriptionEvent[] | null | undefined
): TimelineItem[] {
	const items: TimelineItem[] = segments.map((segment) => ({
		kind: 'segment',
		key: `segment-${segment.id}`,
		position: segment.start,
		segment
	}));
	(events ?? []).forEach((event, index) => {
		const position =
			typeof event.timestamp === 'number' && !Number.isNaN(event.timestamp) ? event.timestamp : 0;
		items.push({
			kind: 'event',
			key: `event-${index}-${Math.round(position * 1000)}`,
			position,
			event,
			index
		});
	});
	// Array.prototype.sort is stable, so turns keep their own order among equals.
	return items.sort((a, b) => {
		if (Math.abs(a.position - b.position) < SAME_TIME) {
			if (a.kind !== b.kind) return a.kind === 'segment' ? -1 : 1;
			return 0;
		}
		return a.position - b.position;
	});
}
