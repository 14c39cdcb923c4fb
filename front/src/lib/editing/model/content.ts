// Shared shapes and small helpers of the editing model. Every operation is
// pure: it returns a new content object and keeps the turns it did not touch,
// so an undo snapshot is the earlier object itself and the body redraws only
// the turns that changed.
import type { TranscriptSegment, TranscriptionDocument } from '$lib/transcript/types';

export type TranscriptContent = NonNullable<TranscriptionDocument['content']>;

/** A selected sentence: its turn's id and its index there. */
export interface SentenceRef {
	segmentId: number;
	index: number;
}

export const UNKNOWN_SPEAKER_ID = 999;

/** The turn with its sentences' extent as bounds (unchanged when it has none). */
export function withBounds(segment: TranscriptSegment): TranscriptSegment {
	if (segment.sentences.length === 0) return segment;
	let start = Infinity;
	let end = -Infinity;
	for (const sentence of segment.sentences) {
		start = Math.min(start, sentence.start);
		end = Math.max(end, sentence.end);
	}
	return { ...segment, start, end };
}

export function segmentPosition(content: TranscriptContent, segmentId: number): number {
	return content.segments.findIndex((segment) => segment.id === segmentId);
}

export function nextSegmentId(content: TranscriptContent): number {
	let largest = 0;
	for (const segment of content.segments) largest = Math.max(largest, segment.id);
	return largest + 1;
}

export function replaceSegments(
	content: TranscriptContent,
	segments: TranscriptSegment[]
): TranscriptContent {
	return { ...content, segments };
}
