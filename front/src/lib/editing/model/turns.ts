// Speaker turns: splitting, moving a sentence across turns, merging, deleting
// and inserting an empty turn.
import type { TranscriptSegment } from '$lib/transcript/types';
import {
	nextSegmentId,
	replaceSegments,
	segmentPosition,
	UNKNOWN_SPEAKER_ID,
	withBounds,
	type SentenceRef,
	type TranscriptContent
} from './content';

/** The sentences from `at` on go to a new unknown-speaker turn right after. */
export function splitTurn(content: TranscriptContent, at: SentenceRef): TranscriptContent {
	const position = segmentPosition(content, at.segmentId);
	const segment = content.segments[position];
	if (!segment || at.index < 0 || at.index >= segment.sentences.length) return content;
	const moved = segment.sentences.slice(at.index);
	const kept = segment.sentences.slice(0, at.index);
	const created: TranscriptSegment = {
		id: nextSegmentId(content),
		start: moved[0].start,
		end: moved[moved.length - 1].end,
		speaker_id: UNKNOWN_SPEAKER_ID,
		sentences: moved
	};
	const rest: TranscriptSegment = { ...segment, sentences: kept };
	if (kept.length > 0) rest.end = kept[kept.length - 1].end;
	const segments = [...content.segments];
	segments.splice(position, 1, rest, created);
	return replaceSegments(content, segments);
}

export interface MoveResult {
	content: TranscriptContent;
	/** Where the moved sentence is now; null when nothing moved. */
	selection: SentenceRef | null;
}

/** Moves a sentence one step up or down, across the turn's edge when it is first or last. */
export function moveSentence(
	content: TranscriptContent,
	at: SentenceRef,
	direction: 'up' | 'down'
): MoveResult {
	const unchanged = { content, selection: null };
	const position = segmentPosition(content, at.segmentId);
	const segment = content.segments[position];
	if (!segment || at.index < 0 || at.index >= segment.sentences.length) return unchanged;
	const segments = [...content.segments];
	const sentences = [...segment.sentences];
	const last = sentences.length - 1;
	const swapWith = direction === 'up' ? at.index - 1 : at.index + 1;

	if (swapWith >= 0 && swapWith <= last) {
		[sentences[at.index], sentences[swapWith]] = [sentences[swapWith], sentences[at.index]];
		segments[position] = withBounds({ ...segment, sentences });
		return {
			content: replaceSegments(content, segments),
			selection: { segmentId: segment.id, index: swapWith }
		};
	}

	const neighbourAt = direction === 'up' ? position - 1 : position + 1;
	const neighbour = segments[neighbourAt];
	if (!neighbour) return unchanged;
	const [sentence] = sentences.splice(at.index, 1);
	const received =
		direction === 'up' ? [...neighbour.sentences, sentence] : [sentence, ...neighbour.sentences];
	segments[neighbourAt] = withBounds({ ...neighbour, sentences: received });
	if (sentences.length > 0) segments[position] = withBounds({ ...segment, sentences });
	else segments.splice(position, 1);
	return {
		content: replaceSegments(content, segments),
		selection: {
			segmentId: neighbour.id,
			index: direction === 'up' ? received.length - 1 : 0
		}
	};
}

/** The later turn's sentences join the earlier one, which keeps its speaker. */
export function mergeSegments(
	content: TranscriptContent,
	earlierId: number,
	laterId: number
): TranscriptContent {
	const earlierAt = segmentPosition(content, earlierId);
	const laterAt = segmentPosition(content, laterId);
	if (earlierAt === -1 || laterAt === -1 || earlierAt === laterAt) return content;
	const earlier = content.segments[earlierAt];
	const later = content.segments[laterAt];
	const segments = [...content.segments];
	segments[earlierAt] = withBounds({
		...earlier,
		sentences: [...earlier.sentences, ...later.sentences]
	});
	segments.splice(laterAt, 1);
	return replaceSegments(content, segments);
}

export function deleteSegment(content: TranscriptContent, segmentId: number): TranscriptContent {
	const position = segmentPosition(content, segmentId);
	if (position === -1) return content;
	return replaceSegments(
		content,
		content.segments.filter((_, i) => i !== position)
	);
}

/** An empty unknown-speaker turn one second long at `position`, kept in start order. */
export function insertSegment(content: TranscriptContent, position: number): TranscriptContent {
	const created: TranscriptSegment = {
		id: nextSegmentId(content),
		start: position,
		end: position + 1,
		speaker_id: UNKNOWN_SPEAKER_ID,
		sentences: []
	};
	const before = content.segments.findIndex((segment) => segment.start > position);
	const segments = [...content.segments];
	segments.splice(before === -1 ? segments.length : before, 0, created);
	return replaceSegments(content, segments);
}
