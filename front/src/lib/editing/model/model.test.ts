// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { timelineItems } from '$lib/transcript/timeline';
import type { TranscriptSegment, TranscriptSentence } from '$lib/transcript/types';
import type { TranscriptContent } from './content';
import { deleteEvent, gapPosition, insertEvent, newEvent, updateEventContent } from './events';
import { transcriptToPlainText } from './plainText';
import { editSentence, splitIntoSentences } from './sentences';
import { assignTurn, normalizeMetadata, renameEverywhere, speakerOptions } from './speakers';
import { insertSegment, mergeSegments, moveSentence, splitTurn } from './turns';
import { UndoStack } from './undo';

const sentence = (start: number, end: number, text = `s${start}`): TranscriptSentence => ({
	start,
	end,
	text,
	words: [{ word: text, start, probability: 0.9, corrected_by_llm: false }]
});

function turn(id: number, speaker: number, spans: [number, number][]): TranscriptSegment {
	const sentences = spans.map(([s, e]) => sentence(s, e));
	return {
		id,
		speaker_id: speaker,
		start: spans[0][0],
		end: spans[spans.length - 1][1],
		sentences
	};
}

function content(segments: TranscriptSegment[], names: Record<string, string>): TranscriptContent {
	const colors = Object.fromEntries(
		Object.keys(names).map((k, i) => [k, ['blue', 'green', 'red'][i % 3]])
	);
	return {
		segments,
		metadatas: { speaker_names: names, speaker_colors: colors, number_speakers: 2, duration: 60 },
		events: []
	};
}

const texts = (c: TranscriptContent) => c.segments.map((s) => s.sentences.map((x) => x.text));

describe('sentence splitting', () => {
	it.each([
		['Bonjour. Ça va ? Oui', ['Bonjour.', 'Ça va ?', 'Oui']],
		['Fin!!! Suite...', ['Fin!!!', 'Suite...']],
		['Un.Deux', ['Un.Deux']],
		['你好。世界！', ['你好。世界！']],
		['你好。 世界！', ['你好。', '世界！']],
		['  ', ['  ']],
		['. . .', ['.', '.', '.']],
		['sans marque', ['sans marque']]
	])('%j → %j', (text, pieces) => {
		expect(splitIntoSentences(text)).toEqual(pieces);
	});

	it('divides a 0–6 s sentence into three of 2 s; only the first keeps its words', () => {
		const c = content([turn(1, 0, [[0, 6]])], { '0': 'Alice' });
		const next = editSentence(c, { segmentId: 1, index: 0 }, 'Un. Deux ? Trois');
		const out = next.segments[0].sentences;
		expect(out.map((s) => [s.start, s.end, s.text])).toEqual([
			[0, 2, 'Un.'],
			[2, 4, 'Deux ?'],
			[4, 6, 'Trois']
		]);
		expect(out[0].words).toHaveLength(1);
		expect(out[1].words).toBeNull();
		expect(out[2].words).toBeNull();
		expect(next.segments[0].end).toBe(6);
		expect(c.segments[0].sentences).toHaveLength(1);
	});

	it('keeps a single piece as typed, spaces included', () => {
		const c = content([turn(1, 0, [[0, 6]])], { '0': 'Alice' });
		const next = editSentence(c, { segmentId: 1, index: 0 }, ' Bonjour ');
		expect(next.segments[0].sentences[0]).toMatchObject({ text: ' Bonjour ', start: 0, end: 6 });
	});
});

describe('turns', () => {
	const base = () =>
		content(
			[
				turn(1, 0, [
					[0, 1],
					[1, 2]
				]),
				turn(4, 1, [[3, 4]]),
				turn(2, 0, [
					[5, 6],
					[6, 8]
				])
			],
			{ '0': 'Alice', '1': 'Bob' }
		);

	it('split at index 0 leaves an empty turn and a new unknown turn with every sentence', () => {
		const next = splitTurn(base(), { segmentId: 1, index: 0 });
		expect(
			next.segments.map((s) => [s.id, s.speaker_id, s.sentences.length, s.start, s.end])
		).toEqual([
			[1, 0, 0, 0, 2],
			[5, 999, 2, 0, 2],
			[4, 1, 1, 3, 4],
			[2, 0, 2, 5, 8]
		]);
	});

	it('split in the middle ends the first turn at its last sentence', () => {
		const next = splitTurn(base(), { segmentId: 2, index: 1 });
		expect(next.segments.slice(2).map((s) => [s.id, s.start, s.end, s.sentences.length])).toEqual([
			[2, 5, 6, 1],
			[5, 6, 8, 1]
		]);
	});

	it.each([
		{
			name: 'up within a turn',
			at: { segmentId: 2, index: 1 },
			dir: 'up' as const,
			sel: { segmentId: 2, index: 0 },
			shape: [['s0', 's1'], ['s3'], ['s6', 's5']]
		},
		{
			name: 'up the only sentence removes its turn',
			at: { segmentId: 4, index: 0 },
			dir: 'up' as const,
			sel: { segmentId: 1, index: 2 },
			shape: [
				['s0', 's1', 's3'],
				['s5', 's6']
			]
		},
		{
			name: 'down the last sentence goes first in the next turn',
			at: { segmentId: 1, index: 1 },
			dir: 'down' as const,
			sel: { segmentId: 4, index: 0 },
			shape: [['s0'], ['s1', 's3'], ['s5', 's6']]
		},
		{
			name: 'up from the first turn changes nothing',
			at: { segmentId: 1, index: 0 },
			dir: 'up' as const,
			sel: null,
			shape: [['s0', 's1'], ['s3'], ['s5', 's6']]
		},
		{
			name: 'down from the last turn changes nothing',
			at: { segmentId: 2, index: 1 },
			dir: 'down' as const,
			sel: null,
			shape: [['s0', 's1'], ['s3'], ['s5', 's6']]
		}
	])('move $name', ({ at, dir, sel, shape }) => {
		const moved = moveSentence(base(), at, dir);
		expect(texts(moved.content)).toEqual(shape);
		expect(moved.selection).toEqual(sel);
	});

	it('recomputes bounds of both turns after a move across them', () => {
		const moved = moveSentence(base(), { segmentId: 1, index: 1 }, 'down').content;
		expect(moved.segments.map((s) => [s.start, s.end])).toEqual([
			[0, 1],
			[1, 4],
			[5, 8]
		]);
	});

	it('merge appends the later turn to the earlier one, which keeps its speaker', () => {
		const next = mergeSegments(base(), 4, 2);
		expect(next.segments.map((s) => [s.id, s.speaker_id, s.start, s.end])).toEqual([
			[1, 0, 0, 2],
			[4, 1, 3, 8]
		]);
	});

	it.each([
		[2.5, [1, 5, 4, 2]],
		[100, [1, 4, 2, 5]],
		[-1, [5, 1, 4, 2]]
	])('a new turn at %d lands in start order', (position, order) => {
		const next = insertSegment(base(), position);
		expect(next.segments.map((s) => s.id)).toEqual(order);
		expect(next.segments.find((s) => s.id === 5)).toMatchObject({
			start: position,
			end: position + 1,
			speaker_id: 999,
			sentences: []
		});
	});

	it('leaves untouched turns as the same objects', () => {
		const before = base();
		const next = splitTurn(before, { segmentId: 4, index: 0 });
		expect(next.segments[0]).toBe(before.segments[0]);
		expect(next.segments[3]).toBe(before.segments[2]);
	});
});

describe('gap positions', () => {
	const items = (segments: TranscriptSegment[], events: TranscriptContent['events'] = []) =>
		timelineItems(segments, events);

	it.each([
		{ name: 'middle of the gap', a: [0, 2], b: [10, 12], at: 6 },
		{ name: 'items 0.01 s apart: end + 0.01', a: [0, 2], b: [2.01, 3], at: 2.01 },
		{ name: 'overlapping items: end + 0.01', a: [0, 5], b: [3, 6], at: 5.01 }
	])('$name', ({ a, b, at }) => {
		const list = items([turn(1, 0, [a as [number, number]]), turn(2, 0, [b as [number, number]])]);
		expect(gapPosition(list[0], list[1])).toBeCloseTo(at, 9);
	});

	it('an event has no end: its timestamp counts, a missing next start reads as the item', () => {
		const list = items([turn(1, 0, [[10, 12]])], [newEvent('flag', 4)]);
		expect(list[0].kind).toBe('event');
		expect(gapPosition(list[0], list[1])).toBeCloseTo((4.01 + 9.99) / 2, 9);
		expect(gapPosition(list[1], undefined)).toBeCloseTo(12.01, 9);
	});
});

describe('events', () => {
	it('a note gets its default text, a flag none; the list stays in time order', () => {
		let c = content([turn(1, 0, [[0, 10]])], { '0': 'A' });
		c = insertEvent(c, newEvent('flag', 5)).content;
		const added = insertEvent(c, newEvent('note', 2));
		expect(added.index).toBe(0);
		expect(added.content.events!.map((e) => [e.type, e.timestamp, e.content])).toEqual([
			['note', 2, 'Nouvelle note'],
			['flag', 5, null]
		]);
		const edited = updateEventContent(added.content, 1, 'Décision');
		expect(edited.events![1].content).toBe('Décision');
		expect(deleteEvent(edited, 0).events!.map((e) => e.type)).toEqual(['flag']);
		expect(deleteEvent(edited, 7)).toBe(edited);
	});
});

describe('speakers', () => {
	const people = () =>
		content(
			[turn(1, 0, [[0, 1]]), turn(2, 1, [[1, 2]]), turn(3, 0, [[2, 3]]), turn(4, 999, [[3, 4]])],
			{ '0': 'Alice', '1': 'Bob', '999': 'Intervenant inconnu' }
		);
	const speakersOf = (c: TranscriptContent) => c.segments.map((s) => s.speaker_id);

	it.each([
		{
			name: 'Partout onto an existing name merges the speakers',
			run: (c: TranscriptContent) => renameEverywhere(c, 0, 'Bob'),
			ids: [1, 1, 1, 999],
			names: { '1': 'Bob', '999': 'Intervenant inconnu' }
		},
		{
			name: 'Partout with a new name renames',
			run: (c: TranscriptContent) => renameEverywhere(c, 0, 'Alicia'),
			ids: [0, 1, 0, 999],
			names: { '0': 'Alicia', '1': 'Bob', '999': 'Intervenant inconnu' }
		},
		{
			name: 'Cette occurrence onto an existing name moves one turn',
			run: (c: TranscriptContent) => assignTurn(c, 3, 'Bob'),
			ids: [0, 1, 1, 999],
			names: { '0': 'Alice', '1': 'Bob', '999': 'Intervenant inconnu' }
		},
		{
			name: 'unknown turn with a new name gets a new speaker',
			run: (c: TranscriptContent) => assignTurn(c, 4, 'Chloé'),
			ids: [0, 1, 0, 2],
			names: { '0': 'Alice', '1': 'Bob', '2': 'Chloé' }
		}
	])('$name; unused speakers leave the metadata', ({ run, ids, names }) => {
		const next = normalizeMetadata(run(people()));
		expect(speakersOf(next)).toEqual(ids);
		expect(next.metadatas!.speaker_names).toEqual(names);
		expect(next.metadatas!.number_speakers).toBe(Object.keys(names).length);
	});

	it('a new speaker takes the palette colour of its id', () => {
		const next = assignTurn(people(), 4, 'Chloé');
		expect(next.metadatas!.speaker_colors['2']).toBe('orange');
	});

	it('normalising names missing speakers and lends the unknown colour', () => {
		const c = content([turn(1, 5, [[0, 1]]), turn(2, 999, [[1, 2]])], { '999': 'X' });
		c.metadatas!.speaker_colors = { '999': 'teal' };
		const next = normalizeMetadata(c);
		expect(next.metadatas!.speaker_names).toEqual({ '5': 'Speaker 6', '999': 'X' });
		expect(next.metadatas!.speaker_colors).toEqual({ '5': 'teal', '999': 'teal' });
	});

	it('options leave out the unknown speaker', () => {
		expect(speakerOptions(people())).toEqual([
			{ id: 0, name: 'Alice' },
			{ id: 1, name: 'Bob' }
		]);
	});
});

describe('undo stack', () => {
	it('keeps the ten newest states and answers null when empty', () => {
		const stack = new UndoStack();
		expect(stack.pop()).toBeNull();
		const states = Array.from({ length: 12 }, (_, i) => content([turn(i + 1, 0, [[0, 1]])], {}));
		states.forEach((s) => stack.push(s));
		expect(stack.size).toBe(10);
		expect(stack.pop()).toBe(states[11]);
		let last = null;
		while (stack.size) last = stack.pop();
		expect(last).toBe(states[2]);
	});
});

describe('transcriptToPlainText', () => {
	it('writes the header, then each turn with its speaker and sentences', () => {
		const c = content(
			[
				{
					...turn(1, 0, [[0.5, 2.25]]),
					sentences: [sentence(0.5, 1, 'Bonjour.'), sentence(1, 2.25, 'Ça va ?')]
				},
				turn(2, 1, [[3, 4]])
			],
			{ '0': 'Alice', '1': '<b>Bob</b>' }
		);
		c.metadatas!.duration = 125;
		c.segments[0].end = 2.25;
		const text = transcriptToPlainText({
			identifier: 'x',
			team_id: null,
			status: 'completed',
			created_at: '',
			audio_link: null,
			infos: { title: 'Réunion' },
			content: c
		});
		expect(text).toBe(
			"Titre : Réunion\nNombre d'intervenants: 2\nDurée : 2.08 minutes\n\n\n" +
				'0.5s - 2.25s | Alice\nBonjour. Ça va ?\n\n' +
				'3s - 4s | <b>Bob</b>\ns3\n\n'
		);
	});
});
