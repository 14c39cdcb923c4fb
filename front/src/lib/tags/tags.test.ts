// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	cleanTags,
	newTagId,
	recolored,
	suggestionsFor,
	typedTag,
	withTag,
	withoutTag,
	type Tag
} from './tags';

/** A random source that gives the listed fractions in turn. */
const draws = (...values: number[]) => {
	let i = 0;
	return () => values[Math.min(i++, values.length - 1)];
};

const tag = (identifier: string, text: string, color = 'blue'): Tag => ({
	identifier,
	tag: text,
	color
});

describe('newTagId', () => {
	const fraction = 0.123456789;
	const fromIndex7 = fraction.toString(36).substring(7);

	it.each([
		['the base-36 characters from index 7', [fraction], [], fromIndex7],
		['a fraction too short to give any is drawn again', [0.5, fraction], [], fromIndex7],
		[
			'an identifier already taken is drawn again',
			[fraction, 0.987654321],
			[fromIndex7],
			(0.987654321).toString(36).substring(7)
		]
	])('%s', (_, values, taken, expected) => {
		expect(newTagId(taken, draws(...values))).toBe(expected);
	});

	it('still gives a fresh identifier from a broken random source', () => {
		expect(newTagId(['tag0'], () => 0)).toBe('tag1');
	});

	it('gives distinct non-empty identifiers from Math.random', () => {
		const ids = new Set<string>();
		for (let i = 0; i < 500; i++) ids.add(newTagId(ids));
		expect(ids.size).toBe(500);
		expect([...ids].every((id) => /^[0-9a-z]+$/.test(id))).toBe(true);
	});
});

describe('typedTag', () => {
	it.each([
		['  Urgent  ', { tag: 'Urgent', color: 'blue' }],
		['', null],
		['   ', null]
	])('%j', (text, expected) => {
		const made = typedTag(text, [], draws(0.123456789));
		if (expected === null) expect(made).toBeNull();
		else expect(made).toMatchObject({ ...expected, identifier: expect.stringMatching(/.+/) });
	});
});

describe('suggestionsFor', () => {
	const user = [tag('a', 'Client'), tag('b', 'Interne'), tag('c', 'Urgent')];
	it.each([
		['nothing applied: every user tag', [], ['Client', 'Interne', 'Urgent']],
		['applied user tags are left out', [tag('b', 'Interne')], ['Client', 'Urgent']],
		['matched by text, not identifier', [tag('zz', 'Client')], ['Interne', 'Urgent']],
		[
			'a typed tag unknown to the user changes nothing',
			[tag('q', 'Neuf')],
			['Client', 'Interne', 'Urgent']
		]
	])('%s', (_, selected, expected) => {
		expect(suggestionsFor(user, selected).map((t) => t.tag)).toEqual(expected);
	});
});

describe('selection changes', () => {
	const list = [tag('a', 'Client'), tag('b', 'Interne')];
	it.each([
		['add', withTag(list, tag('c', 'Urgent')), ['a', 'b', 'c']],
		['add twice', withTag(list, tag('a', 'Client')), ['a', 'b']],
		['remove', withoutTag(list, 'a'), ['b']],
		['remove unknown', withoutTag(list, 'x'), ['a', 'b']]
	])('%s', (_, result, ids) => {
		expect(result.map((t) => t.identifier)).toEqual(ids);
	});

	it('recolours one tag and leaves the list given untouched', () => {
		const changed = recolored(list, 'b', 'red');
		expect(changed.map((t) => t.color)).toEqual(['blue', 'red']);
		expect(list[1].color).toBe('blue');
	});
});

describe('cleanTags', () => {
	it('keeps well-formed tags from outside input', () => {
		expect(
			cleanTags([
				{ identifier: 'a', tag: '<b>x</b>', color: 'red' },
				{ identifier: 7, tag: 'Sept' },
				{ identifier: 'b' },
				null,
				'texte'
			])
		).toEqual([
			{ identifier: 'a', tag: '<b>x</b>', color: 'red' },
			{ identifier: '7', tag: 'Sept', color: 'blue' }
		]);
		expect(cleanTags(null)).toEqual([]);
	});
});
