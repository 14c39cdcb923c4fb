// Editing one sentence: typed text with several sentence marks becomes
// several sentences sharing the original time span.
import type { TranscriptSentence } from '$lib/transcript/types';
import {
	replaceSegments,
	segmentPosition,
	type SentenceRef,
	type TranscriptContent
} from './content';

const SENTENCE_END = /([.!?。！？]+)(\s+|$)/g;

/** Pieces cut after each run of sentence marks; the whole text when there is none. */
export function splitIntoSentences(text: string): string[] {
	const pieces: string[] = [];
	let from = 0;
	SENTENCE_END.lastIndex = 0;
	for (let match = SENTENCE_END.exec(text); match; match = SENTENCE_END.exec(text)) {
		const cut = match.index + match[1].length;
		pieces.push(text.slice(from, cut).trim());
		from = cut + match[2].length;
	}
	pieces.push(text.slice(from).trim());
	const kept = pieces.filter((piece) => piece !== '');
	return kept.length > 0 ? kept : [text];
}

/** The sentence gets the new text; extra sentences split its time evenly. */
export function editSentence(
	content: TranscriptContent,
	at: SentenceRef,
	text: string
): TranscriptContent {
	const position = segmentPosition(content, at.segmentId);
	const segment = content.segments[position];
	const sentence = segment?.sentences[at.index];
	if (!sentence) return content;
	const pieces = splitIntoSentences(text);
	let replacement: TranscriptSentence[];
	if (pieces.length === 1) {
		replacement = [{ ...sentence, text }];
	} else {
		const step = (sentence.end - sentence.start) / pieces.length;
		replacement = pieces.map((piece, k) =>
			k === 0
				? { ...sentence, text: piece, end: sentence.start + step }
				: {
						start: sentence.start + k * step,
						end: sentence.start + (k + 1) * step,
						text: piece,
						words: null
					}
		);
	}
	const sentences = [
		...segment.sentences.slice(0, at.index),
		...replacement,
		...segment.sentences.slice(at.index + 1)
	];
	const changed = { ...segment, sentences };
	if (pieces.length > 1) changed.end = sentences[sentences.length - 1].end;
	const segments = [...content.segments];
	segments[position] = changed;
	return replaceSegments(content, segments);
}
