import { describe, expect, it } from 'vitest';
import type { TeamEntry } from '$lib/api/types';
import { decideScroll, type ScrollMemory } from './autoScroll';
import { debugSentenceParts } from './debugWords';
import { filenameFromDisposition } from './download';
import { formatOffset, formatShortDate } from './format';
import { speakerCountLabel, speakerLegend } from './legend';
import { dividerLayout } from './panes';
import { canEdit } from './permissions';
import { activeSentenceAt, buildSentenceIndex } from './sentenceIndex';
import { timelineItems } from './timeline';
import type { TranscriptSegment, TranscriptWord } from './types';

const team = (id: number, role: string): TeamEntry => ({
	team: { id, identifier: `t${id}`, name: `Équipe ${id}` },
	folders: [],
	root_transcriptions: [],
	role
});
const teams = [team(10, 'member'), team(11, 'admin')];

describe('canEdit', () => {
	it.each([
		['no transcript', null, false],
		['personal', { team_id: null }, true],
		['team admin, not editable', { team_id: 11, editable: false }, true],
		['team member, editable', { team_id: 10, editable: true }, true],
		['team member, not editable', { team_id: 10, editable: false }, false],
		['team id as text', { team_id: '10', editable: false }, false],
		['team not listed, not editable', { team_id: 99, editable: false }, false]
	] as const)('%s → %s', (_, document, expected) => {
		expect(canEdit(document, teams)).toBe(expected);
	});
});

const segment = (id: number, speaker: number, start: number, texts: string[] = ['Bonjour.']) =>
	({
		id,
		start,
		end: start + texts.length,
		speaker_id: speaker,
		sentences: texts.map((text, i) => ({ start: start + i, end: start + i + 1, text, words: null }))
	}) satisfies TranscriptSegment;

describe('speaker legend', () => {
	const metadatas = {
		speaker_names: { '0': 'Claire', '1': 'Intervenant inconnu', '2': 'Marc', '999': '' },
		speaker_colors: { '0': 'blue', '2': 'not-a-colour' },
		number_speakers: 4,
		duration: 60
	};
	it('lists speakers once, in order of appearance, without unnamed or unknown ones', () => {
		const content = {
			segments: [
				segment(1, 2, 0),
				segment(2, 1, 1),
				segment(3, 0, 2),
				segment(4, 2, 3),
				segment(5, 999, 4)
			],
			metadatas
		};
		expect(speakerLegend(content)).toEqual([
			{ id: 2, name: 'Marc', color: 'gray' },
			{ id: 0, name: 'Claire', color: 'blue' }
		]);
	});
	it.each([
		[0, '0 intervenants'],
		[1, '1 intervenant'],
		[2, '2 intervenants']
	])('counts %i as "%s"', (n, text) => expect(speakerCountLabel(n)).toBe(text));
	it('is empty when only the unknown speaker is named', () => {
		expect(speakerLegend({ segments: [segment(1, 1, 0)], metadatas })).toEqual([]);
	});
});

describe('time line', () => {
	it('orders by time, puts a turn before events within 1 ms, reads bad timestamps as 0', () => {
		const items = timelineItems(
			[segment(1, 0, 0.5), segment(2, 0, 10)],
			[
				{ type: 'flag', timestamp: 10.0009, content: null, created_at: '' },
				{ type: 'note', timestamp: 9.998, content: 'avant', created_at: '' },
				{ type: 'note', timestamp: Number.NaN, content: null, created_at: '' },
				{ type: 'note', timestamp: 10, content: 'même instant', created_at: '' }
			]
		);
		expect(items.map((i) => i.key)).toEqual([
			'event-2-0',
			'segment-1',
			'event-1-9998',
			'segment-2',
			'event-0-10001',
			'event-3-10000'
		]);
	});
});

describe('formatOffset', () => {
	it.each([
		[0, 0, '0s'],
		[42.4, 0, '42s'],
		[59.6, 0, '60s'],
		[59.94, 1, '59.9s'],
		[60, 0, '1min00'],
		[125, 0, '2min05'],
		[125.256, 2, '2min05.25'],
		[3725.9, 0, '62min05'],
		[Number.NaN, 0, '0s']
	])('%f s (precision %i) → %s', (seconds, precision, text) =>
		expect(formatOffset(seconds, precision)).toBe(text)
	);
});

describe('formatShortDate', () => {
	it.each([
		['2026-06-15T12:00:00', '15 Jui 2026'],
		['2026-07-01T12:00:00', '1 Jui 2026'],
		['2026-02-28T12:00:00', '28 Fev 2026'],
		['2026-08-09T12:00:00', '9 Aou 2026'],
		['2026-12-31T12:00:00', '31 Dec 2026'],
		['pas une date', ''],
		[null, '']
	])('%s → "%s"', (value, text) => expect(formatShortDate(value)).toBe(text));
});

const word = (
	text: string,
	start: number,
	probability = 0.95,
	corrected = false
): TranscriptWord => ({
	word: text,
	start,
	probability,
	corrected_by_llm: corrected
});

describe('debug word marking', () => {
	it('marks a repeated word at its occurrence after the previous marked one', () => {
		const parts = debugSentenceParts({
			text: 'le chat et le chien',
			words: [
				word(' le', 0, 0.5),
				word(' chat', 1),
				word(' et', 2),
				word(' le', 3, 0.4),
				word(' chien', 4, 0.9, true)
			]
		});
		expect(parts).toEqual([
			{ kind: 'low-confidence', text: 'le', title: 'Confidence: 50.0%' },
			{ kind: 'text', text: ' chat et ' },
			{ kind: 'low-confidence', text: 'le', title: 'Confidence: 40.0%' },
			{ kind: 'text', text: ' ' },
			{ kind: 'corrected', text: 'chien', title: 'Corrected by LLM | Confidence: 90.0%' }
		]);
	});
	it('skips a word missing from the text and keeps the rest, walking words by time', () => {
		const parts = debugSentenceParts({
			text: 'Bonjour <b>tous</b>',
			words: [word(' <b>tous</b>', 2, 0.3), word(' absent', 1, 0.2), word(' Bonjour', 0, 0.95)]
		});
		expect(parts).toEqual([
			{ kind: 'text', text: 'Bonjour ' },
			{ kind: 'low-confidence', text: '<b>tous</b>', title: 'Confidence: 30.0%' }
		]);
		expect(debugSentenceParts({ text: 'Édité.', words: null })).toEqual([
			{ kind: 'text', text: 'Édité.' }
		]);
	});
});

describe('pane divider', () => {
	it.each([
		[600, 1000, { left: 60, right: 40, showLeft: true, showRight: true }],
		[350, 1000, { left: 35, right: 65, showLeft: true, showRight: true }],
		[349, 1000, { left: 0, right: 100, showLeft: false, showRight: true }],
		[400, 1000, { left: 40, right: 60, showLeft: true, showRight: true }],
		[720, 1000, { left: 72, right: 28, showLeft: true, showRight: false }],
		[750, 1000, { left: 75, right: 25, showLeft: true, showRight: false }],
		[1200, 1000, { left: 100, right: 0, showLeft: true, showRight: false }],
		[-50, 1000, { left: 0, right: 100, showLeft: false, showRight: true }]
	])('offset %f of %i', (offset, width, expected) => {
		const layout = dividerLayout(offset, width);
		expect({ ...layout, left: +layout.left.toFixed(6), right: +layout.right.toFixed(6) }).toEqual(
			expected
		);
	});
});

describe('auto-scroll', () => {
	it('scrolls at once on a seek, follows playback with a delay, cancels when stopped', () => {
		const memory: ScrollMemory = { remembered: null, token: 0 };
		const steps: Array<[string | null, number, boolean, string]> = [
			['1-0', 0, false, 'cancel'],
			['1-0', 1, false, 'now'],
			['1-0', 1, true, 'keep'],
			['1-1', 1, true, 'schedule'],
			['1-1', 1, true, 'keep'],
			['2-0', 1, false, 'cancel'],
			[null, 2, true, 'cancel'],
			['2-0', 2, true, 'schedule'],
			['3-0', 3, true, 'now']
		];
		const decisions = steps.map(
			([active, token, playing]) => decideScroll(memory, active, token, playing).action
		);
		expect(decisions).toEqual(steps.map((s) => s[3]));
	});
});

describe('active sentence', () => {
	const ascending = [segment(1, 0, 0, ['a', 'b']), segment(2, 1, 5, ['c'])];
	it.each([
		[-1, null],
		[0, '1-0'],
		[1.5, '1-1'],
		[2, null],
		[5.99, '2-0'],
		[6, null]
	])('at %f s in ascending turns → %s', (t, id) => {
		expect(activeSentenceAt(buildSentenceIndex(ascending), t)).toBe(id);
	});
	it('takes the first in document order among overlapping or unordered sentences', () => {
		const overlapping = [
			{ ...segment(1, 0, 0), sentences: [{ start: 0, end: 10, text: 'long', words: null }] },
			segment(2, 1, 4)
		];
		expect(activeSentenceAt(buildSentenceIndex(overlapping), 4.5)).toBe('1-0');
		const unordered = [segment(1, 0, 8), segment(2, 0, 2)];
		expect(activeSentenceAt(buildSentenceIndex(unordered), 2.5)).toBe('2-0');
	});
});

describe('download names', () => {
	it.each([
		['attachment; filename="transcription-a.json"', 'transcription-a.json'],
		["attachment; filename*=UTF-8''r%C3%A9union.json", 'réunion.json'],
		['attachment; filename="../../etc/passwd"', 'passwd'],
		['attachment; filename=".."', 'secours.json'],
		[null, 'secours.json']
	])('%s → %s', (header, name) =>
		expect(filenameFromDisposition(header, 'secours.json')).toBe(name)
	);
});
