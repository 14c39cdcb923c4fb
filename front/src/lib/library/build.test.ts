// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildTree, walk } from './build';
import { compareNodes } from './order';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import type { TreeNode } from './types';

const t = (identifier: string, order: string | null, extra: Partial<TranscriptionPreview> = {}) =>
	({ identifier, title: identifier.toUpperCase(), order, ...extra }) as TranscriptionPreview;

const personalFolders: Folder[] = [
	{
		id: 1,
		name: 'Clients',
		color: 'green',
		parent_id: null,
		order: 'a1',
		children: [{ id: 2, name: 'Atlas', parent_id: 1, order: null, transcriptions: [t('x', 'a0')] }],
		transcriptions: [t('y', null, { title: '' }), t('z', 'a0', { tags: [{ tag: 'client' }] })]
	},
	{ id: 3, name: 'Archives', parent_id: null, order: 'a0' }
];

const teams: TeamEntry[] = [
	{
		team: {
			id: 10,
			identifier: 'produit',
			name: 'Produit',
			owner_id: 7,
			color: 'pink',
			logo: 'Rocket'
		},
		folders: [
			{ id: 11, name: 'Réunions', parent_id: null, order: 'a0', transcriptions: [t('k', 'a0')] }
		],
		root_transcriptions: [t('r', 'a0', { editable: true })]
	},
	{
		team: { id: 20, identifier: 'ventes', name: 'Ventes', owner_id: 8 },
		folders: [],
		root_transcriptions: []
	}
];

const summary = (nodes: TreeNode[]): unknown[] =>
	nodes.map((n) => [
		n.id,
		n.name,
		n.parent,
		n.parent_id,
		...(n.children.length ? [summary(n.children)] : [])
	]);

describe('building the tree', () => {
	const tree = buildTree({
		folders: personalFolders,
		transcriptions: [t('root-b', 'a1'), t('root-a', 'a0')],
		teams,
		userId: 7,
		expanded: new Set(['u-f-1', 'team-10'])
	});

	it('nests personal folders, their sub-folders and transcripts, sorted, with node ids and parents', () => {
		expect(summary(tree.personal)).toEqual([
			['u-f-3', 'Archives', null, null],
			[
				'u-f-1',
				'Clients',
				null,
				null,
				[
					['u-f-2', 'Atlas', 'u-f-1', 1, [['u-t-x', 'X', 'u-f-2', 2]]],
					['u-t-z', 'Z', 'u-f-1', 1],
					['u-t-y', 'Sans titre', 'u-f-1', 1]
				]
			],
			['u-t-root-a', 'ROOT-A', null, null],
			['u-t-root-b', 'ROOT-B', null, null]
		]);
	});

	it('makes one root per team, in list order, with the team items under it', () => {
		expect(summary(tree.teams)).toEqual([
			[
				'team-10',
				'Produit',
				null,
				null,
				[
					['team-10-f-11', 'Réunions', 'team-10', null, [['team-10-t-k', 'K', 'team-10-f-11', 11]]],
					['team-10-t-r', 'R', 'team-10', null]
				]
			],
			['team-20', 'Ventes', null, null]
		]);
		expect(tree.teams.map((n) => n.order)).toEqual(['team-0000', 'team-0001']);
	});

	it("takes a team's tree from its entry alone, whatever folders its team record carries", () => {
		const bare = (folders: Folder[]): Folder[] =>
			folders.map((folder) => {
				const copy: Folder = { ...folder, children: bare(folder.children ?? []) };
				delete copy.transcriptions;
				return copy;
			});
		const decoy: Folder[] = [{ id: 99, name: 'Ailleurs', parent_id: null, order: 'a0' }];
		const withRecordFolders = (pick: (entry: TeamEntry) => Folder[] | undefined) =>
			buildTree({
				folders: personalFolders,
				transcriptions: [],
				teams: teams.map((entry) => ({ ...entry, team: { ...entry.team, folders: pick(entry) } })),
				userId: 7,
				expanded: new Set(['team-10'])
			}).teams;
		const expected = withRecordFolders(() => undefined);
		for (const pick of [
			(entry: TeamEntry) => entry.folders,
			(entry: TeamEntry) => bare(entry.folders),
			() => [],
			() => decoy
		])
			expect(withRecordFolders(pick)).toEqual(expected);
	});

	it('fills metadata: colours with defaults, team root owner, file fields, expansion', () => {
		const [produit, ventes] = tree.teams;
		expect(produit.metadata).toMatchObject({
			color: 'pink',
			logo: 'Rocket',
			isOwner: true,
			teamIdentifier: 'produit'
		});
		expect(ventes.metadata).toMatchObject({ color: 'blue', logo: 'Users', isOwner: false });
		expect([produit.expanded, ventes.expanded]).toEqual([true, false]);
		const nodes = new Map([...walk(tree.personal), ...walk(tree.teams)].map((n) => [n.id, n]));
		expect(nodes.get('u-f-3')!.metadata).toMatchObject({
			color: 'slate',
			ownerType: 'personal',
			teamId: null
		});
		expect(nodes.get('u-f-1')!.expanded).toBe(true);
		expect(nodes.get('u-f-2')!.metadata).toMatchObject({ folderId: 2, parentFolderId: 1 });
		expect(nodes.get('team-10-t-r')!.metadata).toMatchObject({
			identifier: 'r',
			editable: true,
			teamId: 10,
			ownerType: 'team',
			folderId: null
		});
		expect(nodes.get('u-t-z')!.metadata).toMatchObject({ tags: [{ tag: 'client' }], folderId: 1 });
	});

	it('draws a record listed twice once (a pushed change racing a reload)', () => {
		const twice = buildTree({
			folders: [],
			transcriptions: [t('d', 'a0'), t('d', 'a1')],
			teams: [{ ...teams[0], folders: [{ id: 11, name: 'R', transcriptions: [t('r', 'a0')] }] }],
			userId: 7
		});
		expect(twice.personal.map((n) => n.id)).toEqual(['u-t-d']);
		expect(twice.teams[0].children.map((n) => n.id)).toEqual(['team-10-f-11']);
	});

	it('is empty when every store is empty, and skips folders listed below their parent', () => {
		expect(
			buildTree({ folders: [], transcriptions: [], teams: [], userId: 1, expanded: new Set() })
		).toEqual({
			teams: [],
			personal: []
		});
		const flat = buildTree({
			folders: [{ id: 5, name: 'Enfant', parent_id: 4 }],
			transcriptions: [],
			teams: [],
			userId: 1,
			expanded: new Set()
		});
		expect(flat.personal).toEqual([]);
	});
});

describe('sort order', () => {
	const node = (id: string, type: 'folder' | 'file', order: string, name = id) =>
		({ id, type, order, name }) as TreeNode;

	it.each([
		[
			'folders before files, whatever the keys',
			[node('f', 'file', 'a0'), node('d', 'folder', 'z9')],
			['d', 'f']
		],
		[
			'by key as plain strings',
			[node('b', 'file', 'a1'), node('a', 'file', 'Zz'), node('c', 'file', 'a0V')],
			['a', 'c', 'b']
		],
		['keyed before unkeyed', [node('n', 'file', ''), node('k', 'file', 'a5')], ['k', 'n']],
		[
			'unkeyed by name, then id',
			[
				node('2', 'file', '', 'Beta'),
				node('3', 'file', '', 'alpha'),
				node('1', 'file', '', 'Beta')
			],
			['3', '1', '2']
		],
		[
			'equal keys by name, then id, whatever the input order',
			[
				node('y', 'file', 'a1', 'Même'),
				node('x', 'file', 'a1', 'Même'),
				node('w', 'file', 'a1', 'Autre')
			],
			['w', 'x', 'y']
		]
	])('%s', (_name, nodes, ids) => {
		expect([...nodes].sort(compareNodes).map((n) => n.id)).toEqual(ids);
		expect(
			[...nodes]
				.reverse()
				.sort(compareNodes)
				.map((n) => n.id)
		).toEqual(ids);
	});
});
