// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	DEFINITION_MAX,
	FILE_TOO_LARGE,
	FILE_UNREADABLE,
	IMPORT_MAX_BYTES,
	WORD_MAX,
	exportFileName,
	glossaryToText,
	importReport,
	parseGlossaryText,
	readGlossaryFile
} from './glossary';

describe('parseGlossaryText', () => {
	const long = (n: number, c: string) => c.repeat(n);
	it.each([
		{
			name: 'the four-line file: entry, repeat, no colon, blank',
			text: 'Atlas: client\nAtlas: autre\nsans deux-points\n\n',
			known: [],
			entries: [{ word: 'Atlas', definition: 'client' }],
			invalid: [3],
			duplicates: 1
		},
		{
			name: 'first colon separates; the definition keeps the others',
			text: ' API : interface : de programmation ',
			known: [],
			entries: [{ word: 'API', definition: 'interface : de programmation' }],
			invalid: [],
			duplicates: 0
		},
		{
			name: 'nothing before the colon, or an empty definition',
			text: ': orphelin\nSeul:\n   :   \n',
			known: [],
			entries: [{ word: 'Seul', definition: '' }],
			invalid: [1, 3],
			duplicates: 0
		},
		{
			name: 'BOM and Windows line endings',
			text: '\uFEFFÉté: saison\r\n\r\nHiver: froid\r\n',
			known: [],
			entries: [
				{ word: 'Été', definition: 'saison' },
				{ word: 'Hiver', definition: 'froid' }
			],
			invalid: [],
			duplicates: 0
		},
		{
			name: 'words already in the glossary, compared trimmed and exactly',
			text: 'Atlas: x\natlas: y\nHebdo : z',
			known: [' Atlas', 'Hebdo'],
			entries: [{ word: 'atlas', definition: 'y' }],
			invalid: [],
			duplicates: 2
		},
		{
			name: 'over-long word and definition cut to the limits',
			text: `${long(50, 'm')}: ${long(200, 'd')}`,
			known: [],
			entries: [{ word: long(WORD_MAX, 'm'), definition: long(DEFINITION_MAX, 'd') }],
			invalid: [],
			duplicates: 0
		},
		{
			name: 'hostile text is only text',
			text: '<img src=x onerror=alert(1)>: <script>alert(1)</script>',
			known: [],
			entries: [{ word: '<img src=x onerror=alert(1)>', definition: '<script>alert(1)</script>' }],
			invalid: [],
			duplicates: 0
		}
	])('$name', ({ text, known, entries, invalid, duplicates }) => {
		const parsed = parseGlossaryText(text, known);
		expect(parsed.entries).toEqual(entries);
		expect(parsed.invalidLines).toEqual(invalid);
		expect(parsed.duplicates).toBe(duplicates);
	});
});

describe('export', () => {
	it('writes one trimmed line per entry with a word, and reads back the same glossary', () => {
		const glossary = [
			{ word: ' Atlas ', definition: ' client principal ' },
			{ word: 'Hebdo', definition: '' },
			{ word: '   ', definition: 'sans mot' },
			{ word: 'URL', definition: 'adresse : https://exemple.fr' },
			{ word: 'Œuvre', definition: 'deux\nlignes' }
		];
		const text = glossaryToText(glossary);
		expect(text).toBe(
			'Atlas: client principal\nHebdo: \nURL: adresse : https://exemple.fr\nŒuvre: deux lignes'
		);
		expect(parseGlossaryText(text, []).entries).toEqual([
			{ word: 'Atlas', definition: 'client principal' },
			{ word: 'Hebdo', definition: '' },
			{ word: 'URL', definition: 'adresse : https://exemple.fr' },
			{ word: 'Œuvre', definition: 'deux lignes' }
		]);
	});

	it('names the file after the UTC date', () => {
		expect(exportFileName(Date.parse('2026-03-01T23:30:00-02:00'))).toBe(
			'glossaire-2026-03-02.txt'
		);
	});
});

describe('importReport', () => {
	it.each([
		[{ added: 0, duplicates: 0, invalid: 0, failed: 0 }, 'Import terminé: 0 ajoutée.', false],
		[
			{ added: 1, duplicates: 1, invalid: 1, failed: 0 },
			'Import terminé: 1 ajoutée, 1 ignorée (doublons), 1 ligne invalide.',
			false
		],
		[
			{ added: 3, duplicates: 2, invalid: 4, failed: 0 },
			'Import terminé: 3 ajoutées, 2 ignorées (doublons), 4 lignes invalides.',
			false
		],
		[
			{ added: 2, duplicates: 0, invalid: 0, failed: 1 },
			'Import terminé: 2 ajoutées, 1 en échec.',
			true
		]
	])('%o', (counts, message, error) => {
		expect(importReport(counts)).toEqual({ message, error });
	});
});

describe('readGlossaryFile', () => {
	it('reads UTF-8, refuses other encodings and large files', async () => {
		expect(await readGlossaryFile(new Blob(['\uFEFFÉté: saison']))).toEqual({
			text: 'Été: saison'
		});
		// "Été" in Latin-1: not UTF-8.
		expect(await readGlossaryFile(new Blob([new Uint8Array([0xc9, 0x74, 0xe9])]))).toEqual({
			error: FILE_UNREADABLE
		});
		expect(await readGlossaryFile(new Blob([new Uint8Array(IMPORT_MAX_BYTES + 1)]))).toEqual({
			error: FILE_TOO_LARGE
		});
	});
});
