// The speaker time line: coloured blocks for turns and gaps between them, in
// percent of the audio's duration, and the positions of notes and flags.
import type { TranscriptSegment, TranscriptionEvent } from '$lib/transcript/types';

export interface TimelineBlock {
	/** Percent of the width, 0..100. */
	width: number;
	/** Speaker colour name; null for a gap. */
	color: string | null;
}

const percent = (part: number, duration: number) =>
	duration > 0 && Number.isFinite(part) ? Math.min(100, Math.max(0, (part / duration) * 100)) : 0;

export function timelineBlocks(
	segments: TranscriptSegment[],
	colors: Record<string, string>,
	duration: number
): TimelineBlock[] {
	if (segments.length === 0) return [{ width: duration > 0 ? 100 : 0, color: null }];
	const blocks: TimelineBlock[] = [{ width: percent(segments[0].start, duration), color: null }];
	segments.forEach((segment, i) => {
		blocks.push({
			width: percent(segment.end - segment.start, duration),
			color: colors[String(segment.speaker_id)] ?? 'gray'
		});
		const next = segments[i + 1];
		blocks.push({
			width: percent((next ? next.start : duration) - segment.end, duration),
			color: null
		});
	});
	const sum = blocks.reduce((total, block) => total + block.width, 0);
	blocks.push({ width: duration > 0 ? Math.max(0, 100 - sum) : 0, color: null });
	return blocks;
}

export interface TimelineMarker {
	type: TranscriptionEvent['type'];
	left: number;
}

export function timelineMarkers(
	events: TranscriptionEvent[] | undefined,
	duration: number
): TimelineMarker[] {
	return (events ?? []).map((event) => ({
		type: event.type,
		left: percent(Number(event.timestamp) || 0, duration)
	}));
}

/** Where a pointer at `x` on a bar from `left` of `width` pixels seeks to. */
export function pointerTime(x: number, left: number, width: number, duration: number): number {
	if (width <= 0 || !(duration > 0)) return 0;
	return Math.min(1, Math.max(0, (x - left) / width)) * duration;
}
