// Pure pieces of the live transcription: tokens and their text, the vocabulary
// sent to the service, the socket's close codes, the remaining-time pill and
// the name of the finalised audio file.

export interface LiveToken {
	text: string;
	is_committed: boolean;
	language?: string | null;
}

export interface GlossaryEntry {
	word?: string | null;
	definition?: string | null;
}

export const END_MARKER = '<|end|>';

/** Terms the service always gets, before the user's glossary. */
export const FIXED_VOCABULARY = ['Norvane', 'quorvel'];

export function buildVocabulary(entries: readonly GlossaryEntry[] | null | undefined): string[] {
	const terms = [...FIXED_VOCABULARY];
	for (const entry of entries ?? []) {
		const word = typeof entry?.word === 'string' ? entry.word.trim() : '';
		if (!word) continue;
		const definition = typeof entry.definition === 'string' ? entry.definition.trim() : '';
		terms.push(definition ? `${word}: ${definition}` : word);
	}
	return [...new Set(terms)];
}

/**
 * The plain text of a token run: the end marker is a line break, leading
 * blanks go at the start of each line, blank lines collapse.
 */
export function transcriptText(tokens: readonly LiveToken[]): string {
	let text = '';
	let lineStart = true;
	for (const token of tokens) {
		const piece = typeof token?.text === 'string' ? token.text : '';
		if (piece === END_MARKER) {
			if (!text.endsWith('\n')) text += '\n';
			lineStart = true;
			continue;
		}
		if (lineStart) {
			const trimmed = piece.replace(/^[ \t]+/, '');
			if (trimmed === '') continue;
			text += trimmed;
			lineStart = false;
		} else {
			text += piece;
		}
	}
	return text.replace(/\n{2,}/g, '\n').trim();
}

/** French texts of the service's close codes. */
export const CLOSE_MESSAGES: Readonly<Record<number, string>> = {
	4000: 'Configuration live invalide.',
	4001: 'Le token live est invalide ou expiré.',
	4002: 'Solde insuffisant pour la transcription live.',
	4004: 'Projet de transcription live introuvable.'
};

export const INTERRUPTED_MESSAGE = 'La connexion live a été interrompue.';

/** What a close tells the user: the code's text, else the current error, else "interrupted". */
export function closeMessage(code: number, currentError: string | null): string {
	return CLOSE_MESSAGES[code] ?? (currentError || INTERRUPTED_MESSAGE);
}

/** Remaining seconds as "mm:ss", or "h:mm:ss" from one hour on. */
export function formatRemaining(seconds: number): string {
	const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
	const h = Math.floor(total / 3600);
	const m = Math.floor((total % 3600) / 60);
	const s = total % 60;
	const mmss = `${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
	return h > 0 ? `${h}:${mmss}` : mmss;
}

export type PillTone = 'critical' | 'low' | 'normal';

export function pillTone(seconds: number): PillTone {
	if (seconds <= 10) return 'critical';
	if (seconds <= 60) return 'low';
	return 'normal';
}

/** Whole seconds left of today's allowance after `elapsedMs`, never below 0. */
export function countdownSeconds(remainingToday: number, elapsedMs: number): number {
	return Math.max(0, Math.floor(remainingToday - elapsedMs / 1000));
}

/** Session length in seconds, capped at today's allowance. */
export function sessionDuration(elapsedMs: number, remainingToday: number): number {
	return Math.max(0, Math.min(elapsedMs / 1000, remainingToday));
}

/** Negative, missing or unreadable allowances read as 0. */
export function readRemaining(value: unknown): number {
	const n = typeof value === 'number' ? value : Number(value);
	return Number.isFinite(n) && n > 0 ? n : 0;
}

export function audioExtension(type: string): string {
	const t = type.toLowerCase();
	if (t.includes('ogg')) return 'ogg';
	if (t.includes('wav')) return 'wav';
	if (t.includes('audio/mpeg')) return 'mp3';
	if (t.includes('audio/mp4')) return 'm4a';
	if (t.includes('aac')) return 'aac';
	return 'webm';
}

export const liveFileName = (type: string, now: number = Date.now()) =>
	`live-${now}.${audioExtension(type)}`;

export type DisplayPiece =
	| { kind: 'break'; key: string }
	| { kind: 'word'; key: string; text: string; provisional: boolean };

/** What the surface shows: words in order, end markers as breaks, line starts trimmed. */
export function displayPieces(
	committed: readonly LiveToken[],
	provisional: readonly LiveToken[]
): DisplayPiece[] {
	const pieces: DisplayPiece[] = [];
	let lineStart = true;
	const add = (token: LiveToken, key: string, isProvisional: boolean) => {
		const text = typeof token?.text === 'string' ? token.text : '';
		if (text === END_MARKER) {
			if (pieces.length > 0 && pieces[pieces.length - 1].kind !== 'break')
				pieces.push({ kind: 'break', key });
			lineStart = true;
			return;
		}
		const shown = lineStart ? text.replace(/^[ \t]+/, '') : text;
		if (shown === '') return;
		lineStart = false;
		pieces.push({ kind: 'word', key, text: shown, provisional: isProvisional });
	};
	committed.forEach((t, i) => add(t, `c${i}`, false));
	provisional.forEach((t, i) => add(t, `p${committed.length + i}:${t?.text}`, true));
	return pieces;
}
