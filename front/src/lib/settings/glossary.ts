// The glossary's rules: the entry shape, the text export and the parsing of
// an imported text file. Everything here is pure; requests live in requests.ts.

export const WORD_MAX = 35;
export const DEFINITION_MAX = 80;
/** A glossary file is a short list of words: anything larger is not one. */
export const IMPORT_MAX_BYTES = 512 * 1024;

export const GLOSSARY_COLORS = [
	'yellow',
	'orange',
	'blue',
	'red',
	'rose',
	'slate',
	'pink',
	'green'
] as const;
export type GlossaryColor = (typeof GLOSSARY_COLORS)[number];

export interface GlossaryEntry {
	id: number;
	word: string;
	definition: string;
	color: GlossaryColor;
	isNew?: boolean;
}

export const FILE_UNREADABLE = 'Impossible de lire le fichier TXT';
export const FILE_TOO_LARGE = 'Le fichier est trop volumineux (512 Ko au maximum)';
export const NO_VALID_LINE = 'Aucune entrée valide trouvée dans le fichier TXT';
/** The export writes "word: definition", so a word may not hold the separator. */
export const WORD_WITH_COLON = 'Le mot ne peut pas contenir « : »';

const isColor = (value: unknown): value is GlossaryColor =>
	typeof value === 'string' && (GLOSSARY_COLORS as readonly string[]).includes(value);

/** An entry as the service sends it, or null when it is not one. */
export function normalizeEntry(raw: unknown): GlossaryEntry | null {
	if (!raw || typeof raw !== 'object') return null;
	const r = raw as Record<string, unknown>;
	if (typeof r.id !== 'number' || typeof r.word !== 'string') return null;
	return {
		id: r.id,
		word: r.word,
		definition: typeof r.definition === 'string' ? r.definition : '',
		color: isColor(r.color) ? r.color : 'slate'
	};
}

export const normalizeEntries = (raw: unknown): GlossaryEntry[] =>
	Array.isArray(raw) ? raw.map(normalizeEntry).filter((e): e is GlossaryEntry => e !== null) : [];

// The service's fields are single-line; a line break would split the entry on import.
const oneLine = (text: string) => text.replace(/[\r\n]+/g, ' ').trim();

/** "{word}: {definition}" per entry with a word, joined by line feeds. */
export function glossaryToText(entries: readonly Pick<GlossaryEntry, 'word' | 'definition'>[]) {
	return entries
		.map((e) => ({ word: oneLine(e.word), definition: oneLine(e.definition) }))
		.filter((e) => e.word !== '')
		.map((e) => `${e.word}: ${e.definition}`)
		.join('\n');
}

/** "glossaire-YYYY-MM-DD.txt", today's date in UTC. */
export const exportFileName = (nowMs: number) =>
	`glossaire-${new Date(nowMs).toISOString().slice(0, 10)}.txt`;

export interface ParsedImport {
	/** Entries to send, in file order, already cut to the field limits. */
	entries: { word: string; definition: string }[];
	/** 1-based numbers of lines that are not "word: definition". */
	invalidLines: number[];
	/** Lines whose word is already in the glossary or earlier in the file. */
	duplicates: number;
}

/**
 * Reads the lines of an imported file. `known` are the words already in the
 * glossary; words are compared after trimming, exactly.
 */
export function parseGlossaryText(text: string, known: readonly string[]): ParsedImport {
	const seen = new Set(known.map((w) => w.trim()));
	const entries: ParsedImport['entries'] = [];
	const invalidLines: number[] = [];
	let duplicates = 0;
	const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
	lines.forEach((raw, index) => {
		const line = raw.trim();
		if (line === '') return;
		const colon = line.indexOf(':');
		const word = colon === -1 ? '' : line.slice(0, colon).trim();
		if (word === '') {
			invalidLines.push(index + 1);
			return;
		}
		if (seen.has(word)) {
			duplicates++;
			return;
		}
		seen.add(word);
		entries.push({
			word: word.slice(0, WORD_MAX).trim(),
			definition: line
				.slice(colon + 1)
				.trim()
				.slice(0, DEFINITION_MAX)
				.trim()
		});
	});
	return { entries, invalidLines, duplicates };
}

export interface ImportCounts {
	added: number;
	duplicates: number;
	invalid: number;
	failed: number;
}

/** "Import terminé: …." and whether it is an error (something failed). */
export function importReport(c: ImportCounts): { message: string; error: boolean } {
	const plural = (n: number, one: string, many: string) => `${n} ${n > 1 ? many : one}`;
	const parts = [plural(c.added, 'ajoutée', 'ajoutées')];
	if (c.duplicates > 0)
		parts.push(plural(c.duplicates, 'ignorée (doublons)', 'ignorées (doublons)'));
	if (c.invalid > 0) parts.push(plural(c.invalid, 'ligne invalide', 'lignes invalides'));
	if (c.failed > 0) parts.push(`${c.failed} en échec`);
	return { message: `Import terminé: ${parts.join(', ')}.`, error: c.failed > 0 };
}

/**
 * The text of an imported file: UTF-8 only (a byte order mark is dropped
 * with the parsing), refused when too large or not text.
 */
export async function readGlossaryFile(file: Blob): Promise<{ text: string } | { error: string }> {
	if (file.size > IMPORT_MAX_BYTES) return { error: FILE_TOO_LARGE };
	try {
		const bytes = new Uint8Array(await file.arrayBuffer());
		return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes) };
	} catch {
		return { error: FILE_UNREADABLE };
	}
}
