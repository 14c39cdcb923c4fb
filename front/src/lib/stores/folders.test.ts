import { beforeEach, describe, expect, it, vi } from 'vitest';
import { foldersStore, newFolderOrderKey } from './folders.svelte';
import { createFolder } from '$lib/library/operations';
import type { Folder, TeamEntry } from '$lib/api/types';

const f = (
	id: number,
	order: string | null,
	parent: number | null = null,
	children: Folder[] = []
): Folder => ({
	id,
	name: `F${id}`,
	order,
	parent_id: parent,
	children
});

const teams: TeamEntry[] = [
	{
		team: { id: 10, identifier: 'equipe', name: 'Équipe' },
		folders: [f(1, 'a3', null, [f(2, 'a0', 1), f(3, null, 1), f(4, 'a1', 1)]), f(5, 'a1')],
		root_transcriptions: []
	}
];

beforeEach(() => {
	foldersStore.list = [];
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('new folder order key', () => {
	it.each([
		['empty personal root', null, null, [], 'a0'],
		[
			'personal root after the last sibling',
			null,
			null,
			[f(7, 'a0'), f(8, 'a2'), f(9, null)],
			'a3'
		],
		['personal sub-folder', 7, null, [f(7, 'a0', null, [f(70, 'a4', 7)])], 'a5'],
		['team top level', null, 10, [], 'a4'],
		['team sub-folder at depth, unordered last', 1, 10, [], 'a2'],
		['unknown team', null, 99, [], 'a0'],
		['broken sibling key falls back to the first key', null, null, [f(7, 'a10')], 'a0']
	])('%s', (_name, parent, team, personal, expected) => {
		expect(newFolderOrderKey(parent, team, personal, teams)).toBe(expected);
	});
});

describe('creating a folder from the library', () => {
	it('sends order "a0" in an empty personal root, then the previews store reloads the tree', async () => {
		const calls: Array<[string, RequestInit]> = [];
		vi.stubGlobal(
			'fetch',
			vi.fn(async (url: string, init: RequestInit) => {
				calls.push([url, init]);
				if (url.endsWith('/folder')) return new Response('{"id":42}', { status: 200 });
				return new Response('{"root_transcriptions":[],"folders":[{"id":42}],"teams":[]}', {
					status: 200
				});
			})
		);
		expect(await createFolder('Projets', null)).toBe(true);
		expect(calls[0][0]).toBe('http://localhost:8787/folder');
		expect(calls[0][1].method).toBe('POST');
		expect(JSON.parse(String(calls[0][1].body))).toEqual({
			name: 'Projets',
			color: 'blue',
			parent_id: null,
			team_id: null,
			order: 'a0'
		});
		expect(calls[1][0]).toBe(
			'http://localhost:8787/users/me/transcriptions/previews?include_teams=true'
		);
		expect(foldersStore.list).toEqual([{ id: 42 }]);
		vi.unstubAllGlobals();
	});
});
