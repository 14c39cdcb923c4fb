// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildTree } from '$lib/library/build';
import type { TreeNode } from '$lib/library/types';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import { countFiles, filterTree } from './filter';

const t = (identifier: string, title: string, tags: string[] = []) =>
	({
		identifier,
		title,
		order: identifier,
		tags: tags.map((tag, i) => ({ identifier: `${identifier}-${i}`, tag, color: 'blue' }))
	}) as TranscriptionPreview;

const folders: Folder[] = [
	{
		id: 1,
		name: 'Clients',
		parent_id: null,
		order: 'a0',
		transcriptions: [t('atlas', 'Appel Atlas'), t('hebdo', 'Point hebdo', ['Réunion'])],
		children: [
			{
				id: 2,
				name: 'Réunions',
				parent_id: 1,
				order: 'a0',
				transcriptions: [t('vide', 'Sans rapport')]
			}
		]
	},
	{ id: 3, name: 'Archives', parent_id: null, order: 'a1', transcriptions: [t('old', 'Ancien')] }
];

const teams: TeamEntry[] = [
	{
		team: { id: 10, identifier: 'produit', name: 'Produit', owner_id: 1 },
		folders: [
			{
				id: 11,
				name: 'Comités',
				parent_id: null,
				order: 'a0',
				transcriptions: [t('comite', 'Comité RÉUNION mensuelle'), t('autre', 'Autre')]
			}
		],
		root_transcriptions: [t('kick', 'Lancement')]
	}
];

const tree = buildTree({
	folders,
	transcriptions: [
		t('equipe', "Réunion d'équipe"),
		t('decomposed', 'Re\u0301union decomposée'),
		t('sans', 'Bienvenue', ['Client'])
	],
	teams,
	userId: 1
});

/** The kept tree as nested names, to compare whole shapes. */
const shape = (nodes: TreeNode[]): unknown[] =>
	nodes.map((n) => (n.type === 'file' ? n.name : { [n.name]: shape(n.children) }));

describe('filterTree', () => {
	it.each([
		['', null],
		['   ', null],
		[
			'réunion',
			{
				teams: [{ Produit: [{ Comités: ['Comité RÉUNION mensuelle'] }] }],
				personal: [{ Clients: ['Point hebdo'] }, 'Re\u0301union decomposée', "Réunion d'équipe"]
			}
		],
		[
			'  RÉUNION ',
			{
				teams: [{ Produit: [{ Comités: ['Comité RÉUNION mensuelle'] }] }],
				personal: [{ Clients: ['Point hebdo'] }, 'Re\u0301union decomposée', "Réunion d'équipe"]
			}
		],
		['client', { teams: [], personal: ['Bienvenue'] }],
		['atlas', { teams: [], personal: [{ Clients: ['Appel Atlas'] }] }],
		['archives', { teams: [], personal: [] }],
		['lancement', { teams: [{ Produit: ['Lancement'] }], personal: [] }],
		['introuvable', { teams: [], personal: [] }]
	])('%j', (search, expected) => {
		const kept = filterTree(tree, search);
		if (expected === null) {
			expect(kept).toBe(tree);
			return;
		}
		expect({ teams: shape(kept.teams), personal: shape(kept.personal) }).toEqual(expected);
	});

	it('prunes copies and leaves the built tree untouched', () => {
		const before = shape(tree.personal);
		const kept = filterTree(tree, 'hebdo');
		const clients = kept.personal[0];
		expect(clients.children.map((c) => c.id)).toEqual(['u-t-hebdo']);
		expect(shape(tree.personal)).toEqual(before);
		// A folder whose transcripts all match is the same object.
		const archives = tree.personal.find((n) => n.name === 'Archives');
		expect(filterTree(tree, 'ancien').personal).toEqual([archives]);
		expect(filterTree(tree, 'ancien').personal[0]).toBe(archives);
		// The same narrowing twice gives the same folder copy.
		expect(filterTree(tree, 'hebdo').personal[0]).toBe(filterTree(tree, 'point').personal[0]);
	});
});

describe('countFiles', () => {
	it.each([
		['', 10],
		['réunion', 4],
		['atlas', 1],
		['introuvable', 0]
	])('%j keeps %i transcripts', (search, count) => {
		const kept = filterTree(tree, search);
		expect(countFiles(kept.teams) + countFiles(kept.personal)).toBe(count);
	});
});
