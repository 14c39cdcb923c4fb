// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TranscriptSegment } from '$lib/transcript/types';
import { findMatches, stepHit } from './matches';

const turn = (id: number, texts: string[]): TranscriptSegment => ({
	id,
	start: 0,
	end: 1,
	speaker_id: 0,
	sentences: texts.map((text) => ({ start: 0, end: 1, text, words: null }))
});

describe('find in the transcript', () => {
	const segments = [
		turn(1, ['Le Client a dit client.', 'Rien']),
		turn(7, ['<b>CLIENT</b>', 'İstanbul client'])
	];

	it.each([
		['client', ['1-0:3-9', '1-0:16-22', '7-0:3-9', '7-1:9-15']],
		['  dit ', ['1-0:12-15']],
		['', []],
		['absent', []],
		['<b>', ['7-0:0-3']]
	])('%j', (query, expected) => {
		expect(findMatches(segments, query).map((h) => `${h.sentenceId}:${h.start}-${h.end}`)).toEqual(
			expected
		);
	});

	it.each([
		[-1, 3, false, 0],
		[-1, 3, true, 2],
		[2, 3, false, 0],
		[0, 3, true, 2],
		[1, 0, false, -1]
	])('from %d of %d (backwards %s) → %d', (current, count, backwards, next) => {
		expect(stepHit(current, count, backwards)).toBe(next);
	});
});
