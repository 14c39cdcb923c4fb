// Debug display: a sentence cut into plain text and marked words (low
// confidence or corrected by the language model). The parts are shown as
// text nodes, so nothing in a sentence or a word can become markup.
import type { TranscriptSentence } from './types';

export type SentencePart =
	| { kind: 'text'; text: string }
	| { kind: 'corrected' | 'low-confidence'; text: string; title: string };

const LOW_CONFIDENCE = 0.7;

export function debugSentenceParts(
	sentence: Pick<TranscriptSentence, 'text' | 'words'>
): SentencePart[] {
	const text = sentence.text ?? '';
	if (!sentence.words || sentence.words.length === 0) return [{ kind: 'text', text }];
	const words = [...sentence.words].sort((a, b) => a.start - b.start);
	const parts: SentencePart[] = [];
	let position = 0;
	for (const word of words) {
		const corrected = word.corrected_by_llm === true;
		if (!corrected && !(word.probability < LOW_CONFIDENCE)) continue;
		const needle = String(word.word ?? '').trim();
		if (needle === '') continue;
		const at = text.indexOf(needle, position);
		if (at === -1) continue;
		if (at > position) parts.push({ kind: 'text', text: text.slice(position, at) });
		const percent = (word.probability * 100).toFixed(1);
		parts.push(
			corrected
				? { kind: 'corrected', text: needle, title: `Corrected by LLM | Confidence: ${percent}%` }
				: { kind: 'low-confidence', text: needle, title: `Confidence: ${percent}%` }
		);
		position = at + needle.length;
	}
	if (position < text.length) parts.push({ kind: 'text', text: text.slice(position) });
	return parts;
}
