// Cues from the open transcript: one per sentence, split so that none lasts
// more than 7 s or holds more than two lines of 42 characters, timed by the
// sentence's words when it has them and in proportion to the text otherwise.
import type { TranscriptionDocument, TranscriptSentence } from '$lib/transcript/types';

export const MAX_CUE_SECONDS = 7;
export const LINE_LENGTH = 42;
export const MAX_CUE_CHARACTERS = LINE_LENGTH * 2;

/** One speaker's text inside a cue; `turnStart` marks the first cue of a turn. */
export interface CuePart {
	speaker: string;
	text: string;
	turnStart: boolean;
}

export interface Cue {
	start: number;
	end: number;
	parts: CuePart[];
}

interface Timed {
	text: string;
	start: number;
	end: number;
}

const clampTo = (value: number, low: number, high: number) =>
	Math.min(high, Math.max(low, Number.isFinite(value) ? value : low));

/**
 * The sentence's text as words with a start and an end inside the sentence:
 * from the word times when the words spell the text (spaces aside: edited
 * text no longer does), in proportion to the characters otherwise.
 */
function timedWords(sentence: TranscriptSentence): Timed[] {
	const start = Number(sentence.start) || 0;
	const end = Math.max(start, Number(sentence.end) || start);
	const tokens = sentence.text.split(/\s+/).filter(Boolean);
	const words = (sentence.words ?? []).filter((w) => String(w.word ?? '').trim() !== '');
	const squeeze = (text: string) => text.replace(/\s+/g, '');
	const times: number[] = [];
	let ordered = true;
	for (const w of words) {
		const at = clampTo(w.start, start, end);
		if (times.length > 0 && at < times[times.length - 1]) ordered = false;
		// One entry per character, so a text word finds the time of the word it starts in.
		for (let i = 0; i < squeeze(String(w.word)).length; i++) times.push(at);
	}
	if (
		words.length > 0 &&
		ordered &&
		squeeze(words.map((w) => w.word).join('')) === squeeze(sentence.text)
	) {
		let offset = 0;
		const starts = tokens.map((token) => {
			const at = times[offset];
			offset += token.length;
			return at;
		});
		return tokens.map((text, i) => ({
			text,
			start: starts[i],
			end: i + 1 < tokens.length ? starts[i + 1] : end
		}));
	}
	const weight = tokens.reduce((n, w) => n + w.length + 1, 0);
	let at = start;
	return tokens.map((text) => {
		const span = weight > 0 ? ((end - start) * (text.length + 1)) / weight : 0;
		const timed = { text, start: at, end: Math.min(end, at + span) };
		at += span;
		return timed;
	});
}

/** Words grouped greedily into pieces of at most 7 s and 84 characters. */
function pieces(words: Timed[]): Timed[] {
	const out: Timed[] = [];
	let current: Timed | null = null;
	for (const word of words) {
		if (current) {
			const text: string = `${current.text} ${word.text}`;
			if (text.length <= MAX_CUE_CHARACTERS && word.end - current.start <= MAX_CUE_SECONDS) {
				current = { text, start: current.start, end: word.end };
				continue;
			}
			out.push(current);
		}
		current = { ...word };
	}
	if (current) out.push(current);
	// A single word longer than 7 s (a pause after it) is cut to 7 s.
	return out.map((p) => ({ ...p, end: Math.min(p.end, p.start + MAX_CUE_SECONDS) }));
}

export function buildCues(content: TranscriptionDocument['content']): Cue[] {
	const names = content?.metadatas?.speaker_names ?? {};
	const cues: Cue[] = [];
	for (const segment of content?.segments ?? []) {
		const speaker = String(names[String(segment.speaker_id)] ?? '').trim();
		let turnStart = true;
		for (const sentence of segment.sentences ?? []) {
			if (sentence.text === '\n' || sentence.text.trim() === '') continue;
			for (const piece of pieces(timedWords(sentence))) {
				cues.push({
					start: piece.start,
					end: piece.end,
					parts: [{ speaker, text: piece.text, turnStart }]
				});
				turnStart = false;
			}
		}
	}
	return withoutOverlaps(cues);
}

/**
 * In time order, each cue ends no later than the next one starts. A cue left
 * with no time at all (two starting together) gives its text to the next one
 * rather than vanish.
 */
function withoutOverlaps(cues: Cue[]): Cue[] {
	const sorted = cues
		.map((cue, order) => ({ cue, order }))
		.sort((a, b) => a.cue.start - b.cue.start || a.order - b.order)
		.map((x) => x.cue);
	const out: Cue[] = [];
	for (let i = 0; i < sorted.length; i++) {
		const cue = sorted[i];
		const next = sorted[i + 1];
		if (next && cue.end > next.start) cue.end = next.start;
		if (next && cue.end <= cue.start) {
			next.parts = [...cue.parts, ...next.parts];
			next.start = Math.min(next.start, cue.start);
			continue;
		}
		if (cue.end < cue.start) cue.end = cue.start;
		out.push(cue);
	}
	return out;
}

/** One line, or two broken at a space: both lines within 42 when possible, then nearest the middle. */
export function breakLines(text: string): string[] {
	if (text.length <= LINE_LENGTH) return [text];
	const middle = text.length / 2;
	let best = -1;
	let bestFits = false;
	for (let i = text.indexOf(' '); i !== -1; i = text.indexOf(' ', i + 1)) {
		const fits = i <= LINE_LENGTH && text.length - i - 1 <= LINE_LENGTH;
		const closer = best === -1 || Math.abs(i - middle) < Math.abs(best - middle);
		if ((fits && !bestFits) || (fits === bestFits && closer)) {
			best = i;
			bestFits = fits;
		}
	}
	return best === -1 ? [text] : [text.slice(0, best), text.slice(best + 1)];
}
