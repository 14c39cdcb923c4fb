// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { normalizeActions } from '$lib/assistant/quickActions';
import { keyAfterLast, moveAction, nextTemporaryId, rebuildOrderKeys, reorderBody } from './order';

const list = () =>
	normalizeActions([
		{ id: 1, label: 'A', order: 'a5' },
		{ id: 2, label: 'B', order: 'a7' },
		{ id: 3, label: 'C', order: 'a9' }
	]);

describe('quick-action order keys', () => {
	it.each([
		[0, 1, ['B', 'A', 'C']],
		[1, -1, ['B', 'A', 'C']],
		[1, 1, ['A', 'C', 'B']],
		[2, -1, ['A', 'C', 'B']]
	] as const)('row %i moved by %i', (index, delta, labels) => {
		const moved = moveAction(list(), index, delta)!;
		expect(moved.map((a) => a.label)).toEqual(labels);
		// Rebuilt from the top: the first key of the scheme, then each after the previous.
		expect(moved.map((a) => a.order)).toEqual(['a0', 'a1', 'a2']);
		const sorted = [...moved].sort((x, y) => (x.order < y.order ? -1 : 1));
		expect(sorted.map((a) => a.label)).toEqual(labels);
	});

	it('refuses moves past either end', () => {
		expect(moveAction(list(), 0, -1)).toBeNull();
		expect(moveAction(list(), 2, 1)).toBeNull();
	});

	it('rebuilds keys even from missing or equal ones', () => {
		const broken = list().map((a) => ({ ...a, order: '' }));
		expect(rebuildOrderKeys(broken).map((a) => a.order)).toEqual(['a0', 'a1', 'a2']);
	});

	it('puts a new row after the last, or first when the last key is unusable', () => {
		expect(keyAfterLast(list())).toBe('aA');
		expect(keyAfterLast([])).toBe('a0');
		expect(keyAfterLast([{ ...list()[0], order: 'not a key!' }])).toBe('a0');
	});

	it('sends only saved rows in the reorder request, and numbers new rows downwards', () => {
		const rows = [...list(), { ...list()[0], id: -1, isNew: true, order: 'b00' }];
		expect(reorderBody(rows)).toEqual([
			{ id: 1, order: 'a5' },
			{ id: 2, order: 'a7' },
			{ id: 3, order: 'a9' }
		]);
		expect(nextTemporaryId(rows)).toBe(-2);
		expect(nextTemporaryId(list())).toBe(-1);
	});
});
