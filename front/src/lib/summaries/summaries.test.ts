// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	addSection,
	addSubtitle,
	defaultOutline,
	entryCount,
	hasDefaultTitles,
	isDefaultTitle,
	moveSection,
	outlineFrom,
	removeSection,
	removeSubtitle,
	renameSection,
	renameSubtitle,
	type Outline
} from './outline';
import { generateBody, lengthLabel, lengthValue } from './options';
import {
	duplicateTitle,
	EMPTY_NAME,
	favouritesFirst,
	NAME_TAKEN,
	saveDecision,
	templateBody,
	withTemplate,
	type SummaryTemplate
} from './templates';

const three: Outline = [
	{ title: 'A', subtitles: ['a1'] },
	{ title: 'B', subtitles: [] },
	{ title: 'C', subtitles: ['c1', 'c2'] }
];
const titles = (o: Outline) => o.map((s) => s.title).join('');

describe('outline editing', () => {
	it.each([
		['add a section', (o: Outline) => addSection(o), 'ABCNouveau Titre'],
		['move the first up (nothing)', (o: Outline) => moveSection(o, 0, -1), 'ABC'],
		['move the first down', (o: Outline) => moveSection(o, 0, 1), 'BAC'],
		['move the last down (nothing)', (o: Outline) => moveSection(o, 2, 1), 'ABC'],
		['move the last up', (o: Outline) => moveSection(o, 2, -1), 'ACB'],
		['delete the middle', (o: Outline) => removeSection(o, 1), 'AC'],
		['delete past the end (nothing)', (o: Outline) => removeSection(o, 7), 'ABC'],
		['rename', (o: Outline) => renameSection(o, 1, 'X'), 'AXC']
	])('%s', (_, operation, expected) => {
		const before = structuredClone(three);
		expect(titles(operation(three))).toBe(expected);
		expect(three).toEqual(before);
	});

	it.each([
		['append "Nouveau sous-titre"', (o: Outline) => addSubtitle(o, 1), ['Nouveau sous-titre']],
		['remove the first of two', (o: Outline) => removeSubtitle(o, 2, 0), ['c2']],
		['rename one', (o: Outline) => renameSubtitle(o, 2, 1, 'Z'), ['c1', 'Z']],
		['rename past the end (nothing)', (o: Outline) => renameSubtitle(o, 2, 5, 'Z'), ['c1', 'c2']]
	])('sub-titles: %s', (_, operation, expected) => {
		const next = operation(three);
		const changed = next.findIndex((s, i) => s !== three[i]);
		expect(next[changed === -1 ? 2 : changed].subtitles).toEqual(expected);
		// Untouched sections are shared, not copied.
		next.forEach((s, i) => {
			if (i !== changed) expect(s).toBe(three[i]);
		});
	});

	it('counts sections and sub-titles for the preview', () => {
		expect(entryCount(three)).toBe(6);
		expect(entryCount([])).toBe(0);
	});

	it.each([
		['Titre', true],
		['Sous titre', true],
		['Sous-titre 2', true],
		['SOUS TITRE 2', true],
		['  sous__titre  ', true],
		['Sóus títre', true],
		['Titre 2', false],
		['Sous titre 3', false],
		['Budget', false],
		['', false]
	])('"%s" counts as a default title: %s', (text, expected) => {
		expect(isDefaultTitle(text)).toBe(expected);
	});

	it('refuses to generate until every default title of the new outline is changed', () => {
		let outline = defaultOutline();
		expect(hasDefaultTitles(outline)).toBe(true);
		outline = renameSection(outline, 0, 'Décisions');
		outline = renameSubtitle(outline, 0, 0, 'Budget');
		expect(hasDefaultTitles(outline)).toBe(true);
		outline = renameSubtitle(outline, 0, 1, 'Calendrier');
		expect(hasDefaultTitles(outline)).toBe(false);
	});

	it.each([
		[[{ title: 'A', subtitles: ['x', 3] }], [{ title: 'A', subtitles: ['x'] }]],
		[[{ title: 'A' }], [{ title: 'A', subtitles: [] }]],
		[[], []],
		[[{ title: 1, subtitles: [] }], null],
		[{ title: 'A' }, null],
		[null, null]
	])('reads the outline %j from the service', (value, expected) => {
		expect(outlineFrom(value)).toEqual(expected);
	});
});

describe('generate body', () => {
	const outline = [{ title: 'Décisions', subtitles: [] }];
	it.each([
		[0, 'super short', 'Court'],
		[24, 'super short', 'Court'],
		[25, 'short', 'Court'],
		[33, 'short', 'Moyen'],
		[50, 'medium', 'Moyen'],
		[60, 'medium', 'Moyen'],
		[66, 'medium', 'Long'],
		[70, 'medium', 'Long'],
		[75, 'long', 'Long'],
		[100, 'long', 'Long']
	])('slider at %i sends "%s" and reads "%s"', (value, sent, label) => {
		expect(lengthValue(value)).toBe(sent);
		expect(lengthLabel(value)).toBe(label);
	});

	it.each([
		['pdf', '', undefined],
		['docx', '   ', undefined],
		['md', '  Ton formel.  ', 'Ton formel.']
	] as const)('format %s with instructions %j', (format, instructions, sent) => {
		const body = generateBody({ outline, length: 50, language: 'en', format, instructions });
		expect(body).toEqual({
			structure: outline,
			length: 'medium',
			language: 'en',
			export_format: format,
			...(sent === undefined ? {} : { custom_instructions: sent })
		});
		expect('custom_instructions' in body).toBe(sent !== undefined);
	});
});

describe('templates', () => {
	const t = (id: number, title: string, is_favorite = false): SummaryTemplate => ({
		id,
		title,
		structure: [],
		custom_instructions: null,
		is_favorite
	});
	const list = [t(1, 'Compte rendu'), t(2, 'Hebdo', true), t(3, 'Entretien'), t(4, 'Bilan', true)];

	it('puts favourites first and keeps the order otherwise', () => {
		expect(favouritesFirst(list).map((x) => x.id)).toEqual([2, 4, 1, 3]);
	});

	it.each([
		['a new name', null, '  Rétro  ', { kind: 'create', title: 'Rétro' }],
		['a blank new name', null, '   ', { kind: 'refused', message: EMPTY_NAME }],
		['another template’s title', null, 'Hebdo', { kind: 'refused', message: NAME_TAKEN }],
		['a title differing in case', null, 'hebdo', { kind: 'create', title: 'hebdo' }],
		[
			'the edited template, renamed',
			list[0],
			'Compte rendu v2',
			{ kind: 'update', id: 1, title: 'Compte rendu v2' }
		],
		[
			'the edited template, same title',
			list[0],
			'Compte rendu',
			{ kind: 'update', id: 1, title: 'Compte rendu' }
		],
		[
			'the edited template, blank title',
			list[0],
			'  ',
			{ kind: 'update', id: 1, title: 'Compte rendu' }
		],
		[
			'the edited template, onto another',
			list[0],
			'Bilan',
			{ kind: 'refused', message: NAME_TAKEN }
		]
	] as const)('saving %s', (_, editing, name, expected) => {
		expect(saveDecision(list, editing, name)).toEqual(expected);
	});

	it('sends trimmed instructions, or null when blank', () => {
		expect(templateBody('X', [], '  ').custom_instructions).toBeNull();
		expect(templateBody('X', [], ' Formel ').custom_instructions).toBe('Formel');
	});

	it('replaces an answered template in place and appends a new one', () => {
		const renamed = { ...list[2], title: 'Entretien annuel' };
		expect(withTemplate(list, renamed).map((x) => x.title)).toEqual([
			'Compte rendu',
			'Hebdo',
			'Entretien annuel',
			'Bilan'
		]);
		expect(withTemplate(list, t(9, 'Neuf')).map((x) => x.id)).toEqual([1, 2, 3, 4, 9]);
	});

	it('numbers duplicates until a title is free', () => {
		let templates = [t(1, 'Compte rendu')];
		const first = duplicateTitle(templates, 'Compte rendu');
		templates = [...templates, t(2, first)];
		const second = duplicateTitle(templates, 'Compte rendu');
		templates = [...templates, t(3, second), t(4, 'Compte rendu copie (4)')];
		expect([first, second, duplicateTitle(templates, 'Compte rendu')]).toEqual([
			'Compte rendu copie',
			'Compte rendu copie (2)',
			'Compte rendu copie (3)'
		]);
	});
});
