// Occurrences of the searched text in the transcript's sentences, in reading order.
import { sentenceId } from '$lib/transcript/sentenceIndex';
import type { TranscriptSegment } from '$lib/transcript/types';

export interface FindHit {
	/** "{segment id}-{sentence index}" */
	sentenceId: string;
	/** Character offsets in the sentence's text. */
	start: number;
	end: number;
}

/** Case-insensitive hits; the lower-case form is used only where it keeps offsets. */
export function findMatches(segments: TranscriptSegment[], query: string): FindHit[] {
	const needle = query.trim();
	if (needle === '') return [];
	const lowerNeedle = needle.toLocaleLowerCase('fr');
	const hits: FindHit[] = [];
	for (const segment of segments) {
		segment.sentences.forEach((sentence, index) => {
			const text = typeof sentence.text === 'string' ? sentence.text : '';
			const lower = text.toLocaleLowerCase('fr');
			const [haystack, wanted] =
				lower.length === text.length && lowerNeedle.length === needle.length
					? [lower, lowerNeedle]
					: [text, needle];
			for (
				let at = haystack.indexOf(wanted);
				at !== -1;
				at = haystack.indexOf(wanted, at + wanted.length)
			) {
				hits.push({
					sentenceId: sentenceId(segment.id, index),
					start: at,
					end: at + wanted.length
				});
			}
		});
	}
	return hits;
}

/** The next (or previous) hit, wrapping around; -1 without hits. */
export function stepHit(current: number, count: number, backwards: boolean): number {
	if (count === 0) return -1;
	if (current < 0) return backwards ? count - 1 : 0;
	return (current + (backwards ? count - 1 : 1)) % count;
}
