// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { RowList, type TreeRow } from './rows';
import type { FileNode } from './types';
import {
	HEADER_HEIGHT,
	OVERSCAN,
	ROW_HEIGHT,
	rowsInView,
	scrollToShow,
	treeLayout
} from './window';

const rows = (count: number) =>
	new RowList(
		Array.from(
			{ length: count },
			(_, i) => ({ id: `r${i}`, type: 'file', children: [] }) as unknown as FileNode
		),
		() => false
	);

const ids = (placed: { row: TreeRow }[]) => placed.map((p) => p.row.node.id);
const range = (from: number, to: number) =>
	Array.from({ length: to - from }, (_, i) => `r${from + i}`);

describe('tree layout', () => {
	it.each([
		[
			3,
			50,
			{ teams: { top: 0, rowsTop: HEADER_HEIGHT, count: 3 } },
			HEADER_HEIGHT + 3 * ROW_HEIGHT
		],
		[0, 50, { teams: null }, 0]
	])('%i team rows, %i personal rows', (teams, personal, expected, personalTop) => {
		const layout = treeLayout(teams, personal);
		expect(layout.teams).toEqual(expected.teams);
		expect(layout.personal).toEqual({
			top: personalTop,
			rowsTop: personalTop + HEADER_HEIGHT,
			count: personal
		});
		expect(layout.height).toBe(personalTop + HEADER_HEIGHT + personal * ROW_HEIGHT);
	});
});

describe('rows in view', () => {
	const all = rows(1000);
	const view = 10 * ROW_HEIGHT;

	it.each([
		['at the top', 0, 0, 10 + OVERSCAN],
		['scrolled to row 500', 500 * ROW_HEIGHT, 500 - OVERSCAN, 510 + OVERSCAN],
		['scrolled half a row', 500 * ROW_HEIGHT + 16, 500 - OVERSCAN, 511 + OVERSCAN],
		['at the bottom', 990 * ROW_HEIGHT, 990 - OVERSCAN, 1000],
		['past the end (a list that shrank)', 5000 * ROW_HEIGHT, 0, 0]
	])('%s', (_, scrollTop, from, to) => {
		const placed = rowsInView(all, 0, scrollTop, view);
		expect(ids(placed)).toEqual(range(from, to));
		for (const p of placed) expect(p.top).toBe(Number(p.row.node.id.slice(1)) * ROW_HEIGHT);
	});

	it('draws only the rows that meet the view when asked for no rows around it', () => {
		expect(ids(rowsInView(all, 0, 500 * ROW_HEIGHT + 16, view, [], 0))).toEqual(range(500, 511));
	});

	it('places rows below their section title', () => {
		const placed = rowsInView(rows(3), 200, 0, view);
		expect(placed.map((p) => p.top)).toEqual([200, 232, 264]);
	});

	it('draws nothing of a section far below the view', () => {
		expect(rowsInView(all, 100_000, 0, view)).toEqual([]);
	});

	it('keeps the focused and renamed rows drawn, in tree order, wherever they are', () => {
		const placed = rowsInView(all, 0, 500 * ROW_HEIGHT, view, ['r900', null, 'r3', 'r505']);
		expect(ids(placed)).toEqual(['r3', ...range(500 - OVERSCAN, 510 + OVERSCAN), 'r900']);
		expect(placed[0].top).toBe(3 * ROW_HEIGHT);
	});
});

describe('scroll to show a row', () => {
	const view = 10 * ROW_HEIGHT;
	it.each([
		['already in view', 5 * ROW_HEIGHT, 0, 0],
		['above the view', 2 * ROW_HEIGHT, 50 * ROW_HEIGHT, 2 * ROW_HEIGHT],
		['below the view: brought to the bottom edge', 20 * ROW_HEIGHT, 0, 11 * ROW_HEIGHT],
		['last row in view exactly', 9 * ROW_HEIGHT, 0, 0]
	])('%s', (_, top, scrollTop, expected) => {
		expect(scrollToShow(top, scrollTop, view)).toBe(expected);
	});
});
