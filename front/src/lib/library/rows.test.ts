// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildTree } from './build';
import { destinationsFor } from './destinations';
import { keyAction } from './keyboard';
import { RowCache, RowList, creationLabel, joinRows, type Rows, type TreeRow } from './rows';
import { indexTree } from './treeIndex';
import type { TreeNode } from './types';
import { rowsInView, ROW_HEIGHT } from './window';
import type { Folder } from '$lib/api/types';

const folders: Folder[] = [
	{
		id: 1,
		name: 'Projets',
		order: 'a0',
		children: [
			{
				id: 2,
				name: 'Sous',
				parent_id: 1,
				order: 'a0',
				children: [{ id: 3, name: 'Fond', parent_id: 2 }]
			}
		],
		transcriptions: [{ identifier: 'x', title: 'X', order: 'a0' }]
	},
	{ id: 4, name: 'Archives', order: 'a1' }
];
const tree = buildTree({
	folders,
	transcriptions: [{ identifier: 'y', title: 'Y', order: 'a0' }],
	teams: [
		{
			team: { id: 9, identifier: 'e', name: 'Équipe' },
			folders: [{ id: 5, name: 'Réunions' }],
			root_transcriptions: []
		}
	],
	userId: 1
});
// Every row at once, the plain way: what a list of rows must give row by row.
function allRows(
	nodes: readonly TreeNode[],
	isExpanded: (id: string) => boolean,
	depth = 0,
	out: TreeRow[] = []
): TreeRow[] {
	nodes.forEach((node, i) => {
		const expanded = node.type === 'folder' && (node.expanded || isExpanded(node.id));
		out.push({ node, depth, expanded, position: i + 1, siblings: nodes.length });
		if (expanded) allRows(node.children, isExpanded, depth + 1, out);
	});
	return out;
}
const asArray = (rows: Rows) => Array.from({ length: rows.length }, (_, i) => rows.at(i));
const ids = (expanded: string[]) =>
	asArray(new RowList([...tree.teams, ...tree.personal], (id) => expanded.includes(id))).map(
		(r) => `${'  '.repeat(r.depth)}${r.node.id}`
	);

describe('visible rows', () => {
	it('draws only the branches whose every ancestor is expanded', () => {
		expect(ids([])).toEqual(['team-9', 'u-f-1', 'u-f-4', 'u-t-y']);
		expect(ids(['u-f-1', 'u-f-2'])).toEqual([
			'team-9',
			'u-f-1',
			'  u-f-2',
			'    u-f-3',
			'  u-t-x',
			'u-f-4',
			'u-t-y'
		]);
		expect(ids(['u-f-2'])).toEqual(['team-9', 'u-f-1', 'u-f-4', 'u-t-y']);
	});

	it('gives back the previous row objects for rows drawn as before', () => {
		const cache = new RowCache();
		const draw = (open: string[]) =>
			asArray(cache.rows([...tree.teams, ...tree.personal], (id) => open.includes(id)));
		const closed = draw([]);
		const opened = draw(['u-f-1']);
		const byId = (rows: typeof closed, id: string) => rows.find((r) => r.node.id === id);
		expect(byId(opened, 'u-f-4')).toBe(byId(closed, 'u-f-4'));
		expect(byId(opened, 'u-f-1')).not.toBe(byId(closed, 'u-f-1'));
		expect(byId(opened, 'u-f-1')?.expanded).toBe(true);
		expect(draw(['u-f-1']).map((r) => r.node.id)).toEqual(opened.map((r) => r.node.id));
	});

	// A library of teams, nested folders and loose transcripts; rows of the
	// list read only where the window looks must be those of the whole build.
	describe('read through the window, match the whole build', () => {
		const big = buildTree({
			folders: Array.from({ length: 4 }, (_, f) => ({
				id: 100 + f,
				name: `Dossier ${f}`,
				order: `a${f}`,
				children: [
					{
						id: 200 + f,
						name: 'Sous',
						parent_id: 100 + f,
						transcriptions: Array.from({ length: 30 }, (_, t) => ({
							identifier: `s${f}-${t}`,
							title: `S ${t}`
						}))
					}
				],
				transcriptions: Array.from({ length: 40 }, (_, t) => ({
					identifier: `d${f}-${t}`,
					title: `D ${t}`
				}))
			})),
			transcriptions: Array.from({ length: 25 }, (_, t) => ({
				identifier: `p${t}`,
				title: `P ${t}`
			})),
			teams: [
				{
					team: { id: 7, identifier: 'e7', name: 'Équipe' },
					folders: [
						{
							id: 300,
							name: 'Partagé',
							transcriptions: Array.from({ length: 60 }, (_, t) => ({
								identifier: `e${t}`,
								title: `E ${t}`
							}))
						}
					],
					root_transcriptions: [{ identifier: 'e-root', title: 'Racine' }]
				}
			],
			userId: 1
		});
		const plain = (rows: TreeRow[]): Rows => ({
			length: rows.length,
			at: (i) => rows[i],
			indexOf: (id) => rows.findIndex((r) => r.node.id === id)
		});
		const expansions: [string, string[]][] = [
			['all folded', []],
			['one folder', ['u-f-101']],
			['a sub-folder under a folded parent', ['u-f-201']],
			['nested open', ['u-f-100', 'u-f-200', 'u-f-103', 'u-f-203']],
			['team and its folder', ['team-7', 'team-7-f-300']],
			[
				'everything',
				['team-7', 'team-7-f-300', ...[0, 1, 2, 3].flatMap((f) => [`u-f-10${f}`, `u-f-20${f}`])]
			]
		];
		const scrolls = [0, 7.5 * ROW_HEIGHT, 60 * ROW_HEIGHT, 250 * ROW_HEIGHT, 10_000 * ROW_HEIGHT];
		it.each(expansions)('%s', (_name, open) => {
			const isOpen = (id: string) => open.includes(id);
			const sections = [big.teams, big.personal].map((roots) => ({
				whole: allRows(roots, isOpen),
				list: new RowList(roots, isOpen)
			}));
			for (const { whole, list } of sections) {
				expect(list.length).toBe(whole.length);
				const last = whole[whole.length - 1].node.id;
				for (const scrollTop of scrolls) {
					for (const keep of [[], ['u-t-p3', null], [last, 'team-7', 'gone']]) {
						const drawn = rowsInView(list, 32, scrollTop, 600, keep);
						expect(drawn).toEqual(rowsInView(plain(whole), 32, scrollTop, 600, keep));
					}
				}
				expect(asArray(list)).toEqual(whole);
			}
			const whole = sections.flatMap((section) => section.whole);
			const joined = joinRows(sections[0].list, sections[1].list);
			expect(asArray(joined)).toEqual(whole);
			for (const [i, row] of whole.entries()) expect(joined.indexOf(row.node.id)).toBe(i);
		});
	});
});

describe('keyboard', () => {
	const rows = new RowList([...tree.teams, ...tree.personal], (id) => ['u-f-1'].includes(id));
	it.each([
		[
			'ArrowDown moves to the next visible row',
			'u-f-1',
			'ArrowDown',
			{ kind: 'focus', id: 'u-f-2' }
		],
		['ArrowUp stops at the first row', 'team-9', 'ArrowUp', { kind: 'focus', id: 'team-9' }],
		['End goes to the last row', 'team-9', 'End', { kind: 'focus', id: 'u-t-y' }],
		['→ expands a collapsed folder', 'u-f-2', 'ArrowRight', { kind: 'expand', id: 'u-f-2' }],
		[
			'→ on an expanded folder goes to its first child',
			'u-f-1',
			'ArrowRight',
			{ kind: 'focus', id: 'u-f-2' }
		],
		['→ on a transcript does nothing', 'u-t-x', 'ArrowRight', null],
		['← collapses an expanded folder', 'u-f-1', 'ArrowLeft', { kind: 'collapse', id: 'u-f-1' }],
		['← elsewhere goes to the parent', 'u-t-x', 'ArrowLeft', { kind: 'focus', id: 'u-f-1' }],
		['Enter opens or toggles', 'u-t-x', 'Enter', { kind: 'activate', id: 'u-t-x' }],
		['Space selects a transcript', 'u-t-x', ' ', { kind: 'select', id: 'u-t-x' }],
		['the menu key opens the menu', 'u-t-x', 'ContextMenu', { kind: 'menu', id: 'u-t-x' }],
		[
			'an unknown focus starts at the first row',
			'gone',
			'ArrowDown',
			{ kind: 'focus', id: 'u-f-1' }
		]
	])('%s', (_name, focused, key, action) => {
		expect(keyAction(rows, focused, { key })).toEqual(action);
	});
});

describe('"Déplacer vers…" destinations', () => {
	const index = indexTree(tree);
	const offered = (id: string) =>
		destinationsFor(tree, index, [index.byId.get(id)!]).map((d) => [
			d.id,
			d.label,
			d.depth,
			d.current
		]);

	it('offers a transcript every folder of both spaces, marking where it is', () => {
		expect(offered('u-t-x')).toEqual([
			[null, 'Personnel', 0, false],
			['u-f-1', 'Projets', 1, true],
			['u-f-2', 'Sous', 2, false],
			['u-f-3', 'Fond', 3, false],
			['u-f-4', 'Archives', 1, false],
			['team-9', 'Équipe', 0, false],
			['team-9-f-5', 'Réunions', 1, false]
		]);
	});

	it('offers a folder only its own space, without itself and its descendants', () => {
		expect(offered('u-f-1').map((d) => d[0])).toEqual([null, 'u-f-4']);
	});
});

describe('creation time', () => {
	const now = new Date(2026, 1, 10, 18, 0);
	it.each([
		['today: hours and minutes', new Date(2026, 1, 10, 9, 5).toISOString(), '09:05'],
		['another day: day/month/year', new Date(2025, 11, 3, 9, 5).toISOString(), '03/12/25'],
		['missing', null, ''],
		['unreadable', 'hier', '']
	])('%s', (_name, value, label) => {
		expect(creationLabel(value, now)).toBe(label);
	});
});
