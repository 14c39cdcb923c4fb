// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TranscriptionDocument, TranscriptSentence } from '$lib/transcript/types';
import { breakLines, buildCues, MAX_CUE_CHARACTERS, MAX_CUE_SECONDS } from './cues';
import { subtitleTime } from './time';
import { subtitleFileName, toSrt, toVtt } from './writers';

type Content = NonNullable<TranscriptionDocument['content']>;

const sentence = (
	text: string,
	start: number,
	end: number,
	wordStarts: number[] | null = null
): TranscriptSentence => ({
	text,
	start,
	end,
	words: wordStarts
		? text.split(' ').map((word, i) => ({
				word: ' ' + word,
				start: wordStarts[i],
				probability: 1,
				corrected_by_llm: false
			}))
		: null
});

const content = (
	turns: Array<{ speaker: number; sentences: TranscriptSentence[] }>,
	names: Record<string, string> = { '0': 'Alice', '1': 'Bruno' },
	events: Content['events'] = []
): Content => ({
	segments: turns.map((t, id) => ({
		id,
		speaker_id: t.speaker,
		start: t.sentences[0]?.start ?? 0,
		end: t.sentences.at(-1)?.end ?? 0,
		sentences: t.sentences
	})),
	metadatas: {
		speaker_names: names,
		speaker_colors: {},
		number_speakers: 2,
		duration: 0
	},
	events
});

const words = (n: number) => Array.from({ length: n }, (_, i) => `mot${i}`).join(' ');

describe('subtitle times', () => {
	it.each([
		[1, '00:00:01,000', '00:00:01.000'],
		[0.0004, '00:00:00,000', '00:00:00.000'],
		[61.2345, '00:01:01,235', '00:01:01.235'],
		[6000, '01:40:00,000', '01:40:00.000'],
		[3 * 3600 - 0.0004, '03:00:00,000', '03:00:00.000'],
		[360000.5, '100:00:00,500', '100:00:00.500'],
		[-3, '00:00:00,000', '00:00:00.000'],
		[Number.NaN, '00:00:00,000', '00:00:00.000']
	])('%f s is %s and %s', (seconds, srt, vtt) => {
		expect(subtitleTime(seconds, 'srt')).toBe(srt);
		expect(subtitleTime(seconds, 'vtt')).toBe(vtt);
	});
});

describe('cue splitting', () => {
	const check = (cues: ReturnType<typeof buildCues>, text: string, start: number, end: number) => {
		for (const cue of cues) {
			expect(cue.end - cue.start).toBeLessThanOrEqual(MAX_CUE_SECONDS + 1e-9);
			expect(cue.end).toBeGreaterThan(cue.start);
			expect(cue.parts[0].text.length).toBeLessThanOrEqual(MAX_CUE_CHARACTERS);
		}
		expect(cues.map((c) => c.parts[0].text).join(' ')).toBe(text);
		expect(cues[0].start).toBe(start);
		expect(cues.at(-1)!.end).toBeCloseTo(end, 9);
		cues.slice(1).forEach((cue, i) => expect(cue.start).toBeGreaterThanOrEqual(cues[i].end));
	};

	it.each([
		['with word times', true],
		['without word times', false]
	])('a 40-word, 30 s sentence %s', (_, timed) => {
		const text = words(40);
		const starts = Array.from({ length: 40 }, (_, i) => 10 + i * 0.75);
		const cues = buildCues(
			content([{ speaker: 0, sentences: [sentence(text, 10, 40, timed ? starts : null)] }])
		);
		expect(cues.length).toBeGreaterThanOrEqual(5);
		check(cues, text, 10, 40);
		if (timed) cues.forEach((cue) => expect(starts).toContain(cue.start));
	});

	it.each([
		['exactly 7 s', 7, 1],
		['just over 7 s', 7.001, 2]
	])('a short sentence lasting %s', (_, end, count) => {
		const text = 'un deux trois';
		const cues = buildCues(
			content([{ speaker: 0, sentences: [sentence(text, 0, end, [0, 1, 6.5])] }])
		);
		expect(cues).toHaveLength(count);
		check(cues, text, 0, end);
	});

	it('keeps one very long word whole in its own cue', () => {
		const long = 'x'.repeat(120);
		const cues = buildCues(
			content([{ speaker: 0, sentences: [sentence(`avant ${long} après`, 0, 6)] }])
		);
		expect(cues.map((c) => c.parts[0].text)).toEqual(['avant', long, 'après']);
	});

	it('cuts a lone word followed by a long pause to 7 s', () => {
		const cues = buildCues(content([{ speaker: 0, sentences: [sentence('Bon', 0, 20, [0])] }]));
		expect(cues).toEqual([{ start: 0, end: 7, parts: [expect.objectContaining({ text: 'Bon' })] }]);
	});

	it('keeps word times inside the sentence and falls back when edited text no longer matches them', () => {
		const clamped = buildCues(
			content([{ speaker: 0, sentences: [sentence('a b', 5, 6, [3, 9])] }])
		);
		expect(clamped.map((c) => [c.start, c.end])).toEqual([[5, 6]]);
		const edited = sentence('tout autre texte', 0, 3, [0, 2]);
		edited.words = edited.words!.slice(0, 2);
		const cues = buildCues(content([{ speaker: 0, sentences: [edited] }]));
		expect(cues.map((c) => c.parts[0].text)).toEqual(['tout autre texte']);
		expect([cues[0].start, cues[0].end]).toEqual([0, 3]);
	});

	it('ends each cue before the next one starts, and merges two that start together', () => {
		const cues = buildCues(
			content([
				{ speaker: 0, sentences: [sentence('Alice parle.', 0, 5), sentence('Encore.', 8, 9)] },
				{ speaker: 1, sentences: [sentence('Bruno coupe.', 3, 6), sentence('Ensemble.', 8, 8.5)] }
			])
		);
		expect(cues.map((c) => [c.start, c.end, c.parts.map((p) => p.text).join('|')])).toEqual([
			[0, 3, 'Alice parle.'],
			[3, 6, 'Bruno coupe.'],
			[8, 8.5, 'Encore.|Ensemble.']
		]);
	});

	it('skips line breaks and empty sentences', () => {
		const cues = buildCues(
			content([
				{
					speaker: 0,
					sentences: [
						sentence('Un.', 0, 1),
						sentence('\n', 1, 1),
						sentence('  ', 1, 2),
						sentence('Deux.', 2, 3)
					]
				}
			])
		);
		expect(cues.map((c) => c.parts[0].text)).toEqual(['Un.', 'Deux.']);
	});

	it.each([
		['court', ['court']],
		['a'.repeat(42), ['a'.repeat(42)]],
		[
			`${'a'.repeat(30)} ${'b'.repeat(20)} ${'c'.repeat(20)}`,
			['a'.repeat(30), `${'b'.repeat(20)} ${'c'.repeat(20)}`]
		],
		['x'.repeat(60), ['x'.repeat(60)]]
	])('breaks %s into lines', (text, lines) => {
		expect(breakLines(text)).toEqual(lines);
	});
});

describe('files', () => {
	const two = content(
		[
			{
				speaker: 0,
				sentences: [sentence('Bonjour à tous.', 0, 1.5), sentence(words(20), 1.5, 12)]
			},
			{ speaker: 1, sentences: [sentence('Merci.', 12, 13)] }
		],
		{ '0': 'A<b>&c', '1': 'Bruno' },
		[
			{ type: 'note', timestamp: 1, content: 'Décision --> budget\nvalidé', created_at: '' },
			{ type: 'flag', timestamp: 12.5, content: null, created_at: '' }
		]
	);

	it('writes SubRip with the name before the first cue of each turn', () => {
		const srt = toSrt(two, { names: true });
		const blocks = srt.trimEnd().split('\n\n');
		expect(blocks[0]).toBe('1\n00:00:00,000 --> 00:00:01,500\nA<b>&c : Bonjour à tous.');
		expect(blocks[1]).toMatch(/^2\n00:00:01,500 --> 00:00:\d\d,\d{3}\nmot0 /);
		expect(blocks.slice(1, -1).every((b) => !b.includes(' : '))).toBe(true);
		expect(blocks.at(-1)).toMatch(/\nBruno : Merci\.$/);
		expect(srt).not.toContain('NOTE');
	});

	it('writes WebVTT with escaped voices and the notes and flags as NOTE blocks', () => {
		const vtt = toVtt(two, { names: true });
		expect(
			vtt.startsWith(
				'WEBVTT\n\n00:00:00.000 --> 00:00:01.500\n<v A&lt;b&gt;&amp;c>Bonjour à tous.\n\n'
			)
		).toBe(true);
		expect(vtt).toContain('\n\nNOTE Note 00:00:01.000 : Décision -> budget validé\n\n');
		expect(vtt.endsWith('\n<v Bruno>Merci.\n\nNOTE Repère 00:00:12.500\n')).toBe(true);
		// Every cue of a turn carries its voice.
		expect(vtt.match(/<v A&lt;b&gt;&amp;c>/g)!.length).toBe(
			buildCues(two).filter((c) => c.parts[0].speaker === 'A<b>&c').length
		);
	});

	it.each([
		['srt', toSrt],
		['vtt', toVtt]
	] as const)('%s without names carries no name', (_, write) => {
		const text = write(two, { names: false });
		expect(text).not.toMatch(/<v |Bruno|A<b>|A&lt;b/);
		expect(text).toContain('Merci.');
	});

	it.each([[null], [content([])], [content([{ speaker: 0, sentences: [sentence('\n', 0, 0)] }])]])(
		'an empty transcript gives a valid empty file',
		(empty) => {
			expect(toSrt(empty, { names: true })).toBe('');
			expect(toVtt(empty, { names: true })).toBe('WEBVTT\n');
		}
	);

	it.each([
		["Réunion d'équipe du lundi", "Réunion d'équipe du lundi.vtt"],
		['a/b\\c: d*?"<>|e', 'a b c d e.vtt'],
		['  Fin...  ', 'Fin.vtt'],
		['', 'transcription.vtt'],
		['\u0000\u001f', 'transcription.vtt']
	])('names the file after %j', (title, name) => {
		expect(subtitleFileName(title, 'vtt')).toBe(name);
	});
});
