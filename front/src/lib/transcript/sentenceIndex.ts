// Finds the sentence under the player's time without touching the page: a
// flat list of every sentence in document order, searched in O(log n) when
// starts ascend (the normal case) and by a plain scan otherwise.
import type { TranscriptSegment } from './types';

export interface SentenceIndex {
	ids: string[];
	starts: Float64Array;
	ends: Float64Array;
	/** Largest end among sentences 0..i; only kept when starts ascend. */
	maxEnds: Float64Array | null;
}

export const sentenceId = (segmentId: number, index: number) => `${segmentId}-${index}`;

export function buildSentenceIndex(segments: TranscriptSegment[]): SentenceIndex {
	const ids: string[] = [];
	const starts: number[] = [];
	const ends: number[] = [];
	for (const segment of segments) {
		segment.sentences.forEach((sentence, index) => {
			ids.push(sentenceId(segment.id, index));
			starts.push(Number(sentence.start) || 0);
			ends.push(Number(sentence.end) || 0);
		});
	}
	let ascending = true;
	for (let i = 1; i < starts.length && ascending; i++) ascending = starts[i] >= starts[i - 1];
	let maxEnds: Float64Array | null = null;
	if (ascending) {
		maxEnds = new Float64Array(ends.length);
		let max = -Infinity;
		ends.forEach((end, i) => (maxEnds![i] = max = Math.max(max, end)));
	}
	return { ids, starts: Float64Array.from(starts), ends: Float64Array.from(ends), maxEnds };
}

/** The first sentence in document order with start ≤ t < end, or null. */
export function activeSentenceAt(index: SentenceIndex, t: number): string | null {
	const { starts, ends, maxEnds, ids } = index;
	const n = starts.length;
	if (!maxEnds) {
		for (let i = 0; i < n; i++) if (starts[i] <= t && t < ends[i]) return ids[i];
		return null;
	}
	// Last sentence starting at or before t.
	let lo = 0;
	let hi = n - 1;
	let last = -1;
	while (lo <= hi) {
		const mid = (lo + hi) >> 1;
		if (starts[mid] <= t) {
			last = mid;
			lo = mid + 1;
		} else hi = mid - 1;
	}
	if (last === -1) return null;
	// First sentence whose running largest end passes t: its own end does.
	lo = 0;
	hi = last;
	let first = -1;
	while (lo <= hi) {
		const mid = (lo + hi) >> 1;
		if (maxEnds[mid] > t) {
			first = mid;
			hi = mid - 1;
		} else lo = mid + 1;
	}
	return first === -1 ? null : ids[first];
}
