import { describe, expect, it } from 'vitest';
import type { TranscriptSegment } from '$lib/transcript/types';
import { audioFileName } from './audioFile';
import { playerKeyAction } from './keys';
import { bufferedPercent, formatPlayerTime, jumpTarget, shownDuration } from './time';
import { pointerTime, timelineBlocks, timelineMarkers } from './timelineBlocks';

const ranges = (...ends: number[]) =>
	({ length: ends.length, end: (i: number) => ends[i], start: () => 0 }) as unknown as TimeRanges;

describe('clock and duration', () => {
	it.each([
		[0, '0:00'],
		[59.9, '0:59'],
		[61, '1:01'],
		[3725, '62:05'],
		[-3, '0:00'],
		[NaN, '0:00'],
		['12', '0:00']
	])('%j reads %s', (value, text) => expect(formatPlayerTime(value)).toBe(text));

	it.each([
		[120, 300, 120],
		[NaN, 300, 300],
		[Infinity, 300, 300],
		[0, 300, 300],
		[NaN, undefined, 0]
	])('element %d, metadata %j → %d', (element, metadata, shown) =>
		expect(shownDuration(element, metadata)).toBe(shown)
	);

	it.each([
		[ranges(), 100, 0],
		[ranges(10, 50), 100, 50],
		[ranges(120), 100, 100],
		[ranges(10), NaN, 0]
	])('buffered %#', (buffered, duration, percent) =>
		expect(bufferedPercent(buffered, duration)).toBe(percent)
	);

	it.each([
		[5, -10, 100, 0],
		[95, 10, 100, 100],
		[40, 10, 100, 50],
		[40, 10, NaN, 50]
	])('jump from %d by %d in %d → %d', (from, delta, duration, to) =>
		expect(jumpTarget(from, delta, duration)).toBe(to)
	);
});

describe('player keys', () => {
	const element = (tag: string, editable = false) => {
		const node = document.createElement(tag);
		if (editable) node.setAttribute('contenteditable', 'true');
		document.body.append(node);
		return node;
	};
	const key = (k: string, target: EventTarget | null, extra = {}) => ({
		key: k,
		target,
		ctrlKey: false,
		metaKey: false,
		altKey: false,
		defaultPrevented: false,
		...extra
	});

	it.each([
		['Space on the page', key(' ', document.body), true, 'toggle'],
		['Space in the title field', key(' ', element('input')), true, null],
		['Space in a text area', key(' ', element('textarea')), true, null],
		['Space in editable content', key(' ', element('div', true)), true, null],
		['Space while disabled', key(' ', document.body), false, null],
		['left arrow', key('ArrowLeft', document.body), true, 'back'],
		['right arrow on a button', key('ArrowRight', element('button')), true, 'forward'],
		['right arrow in a chip', key('ArrowRight', element('input')), true, null],
		['Ctrl+Space', key(' ', document.body, { ctrlKey: true }), true, null],
		['a letter', key('k', document.body), true, null]
	])('%s', (_name, event, enabled, action) => {
		expect(playerKeyAction(event, enabled as boolean)).toBe(action);
	});
});

describe('speaker time line', () => {
	const segment = (start: number, end: number, speaker: number): TranscriptSegment => ({
		id: start,
		start,
		end,
		speaker_id: speaker,
		sentences: []
	});
	const widths = (blocks: { width: number; color: string | null }[]) =>
		blocks.map((b) => [Math.round(b.width * 100) / 100, b.color]);

	it('lays out gaps and turns in percent of the duration, with a filler', () => {
		const blocks = timelineBlocks(
			[segment(10, 30, 0), segment(40, 70, 1)],
			{ '0': 'blue', '1': 'green' },
			100
		);
		expect(widths(blocks)).toEqual([
			[10, null],
			[20, 'blue'],
			[10, null],
			[30, 'green'],
			[30, null],
			[0, null]
		]);
	});

	it('clamps every width and fills up to 100', () => {
		const blocks = timelineBlocks([segment(-5, 150, 3)], {}, 100);
		expect(widths(blocks)).toEqual([
			[0, null],
			[100, 'gray'],
			[0, null],
			[0, null]
		]);
		const short = timelineBlocks([segment(0, 10, 0)], { '0': 'red' }, 50);
		expect(short.reduce((t, b) => t + b.width, 0)).toBeCloseTo(100);
	});

	it('makes every width 0% without a duration', () => {
		const blocks = timelineBlocks([segment(1, 2, 0)], {}, 0);
		expect(blocks.every((b) => b.width === 0)).toBe(true);
	});

	it('places markers and turns pointer positions into times', () => {
		const markers = timelineMarkers(
			[
				{ type: 'flag', timestamp: 25, content: null, created_at: '' },
				{ type: 'note', timestamp: 500, content: 'x', created_at: '' }
			],
			100
		);
		expect(markers).toEqual([
			{ type: 'flag', left: 25 },
			{ type: 'note', left: 100 }
		]);
		expect(pointerTime(150, 100, 200, 60)).toBe(15);
		expect(pointerTime(50, 100, 200, 60)).toBe(0);
		expect(pointerTime(400, 100, 200, 60)).toBe(60);
	});
});

describe('audio file name', () => {
	it.each([
		['https://cdn.example/a/reunion.wav?sig=1', 'reunion.wav'],
		['https://cdn.example/a/enregistrement?x=1', 'enregistrement.mp3'],
		['https://cdn.example/', 'norvane-audio.mp3'],
		['https://cdn.example/a/r%C3%A9union%20lundi.m4a', 'réunion lundi.m4a'],
		['https://cdn.example/a/%2F..%2Fetc', '..etc']
	])('%s → %s', (url, name) => expect(audioFileName(url)).toBe(name));
});
