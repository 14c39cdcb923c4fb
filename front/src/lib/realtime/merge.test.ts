import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { navigate } from '$lib/platform/navigation';
import { previewsStore } from '$lib/stores/previews.svelte';
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { beginContentSave, endContentSave } from '$lib/stores/contentSaves';
import type { Folder, TeamEntry } from '$lib/api/types';
import { handleRealtimeMessage } from './merge';

function folder(id: number, parent: number | null, extra: Partial<Folder> = {}): Folder {
	return {
		id,
		name: `F${id}`,
		color: 'slate',
		parent_id: parent,
		team_id: 10,
		children: [],
		transcriptions: [],
		...extra
	};
}

function fixture(): TeamEntry[] {
	const deep = folder(3, 2, {
		transcriptions: [{ identifier: 't-deep', team_id: 10, folder_id: 3, title: 'Profond' }]
	});
	const mid = folder(2, 1, { children: [deep] });
	const top = folder(1, null, { children: [mid] });
	return [
		{
			team: { id: 10, identifier: 'equipe', name: 'Équipe' },
			folders: [top, folder(4, null)],
			root_transcriptions: [
				{ identifier: 't-root', team_id: 10, folder_id: null, title: 'Racine', tags: ['a'] }
			]
		},
		{
			team: { id: 11, identifier: 'autre', name: 'Autre' },
			folders: [],
			root_transcriptions: []
		}
	];
}

const team = (i = 0) => previewsStore.teams[i];
const names = (folders: Folder[] | undefined): unknown[] =>
	(folders ?? []).map((f) => (f.children && f.children.length ? [f.id, names(f.children)] : f.id));
const send = (type: string, payload: unknown) => handleRealtimeMessage({ type, payload });

beforeEach(() => {
	previewsStore.teams = fixture();
	previewsStore.transcriptions = [];
	currentTranscriptionStore.reset();
	history.replaceState(null, '', '/dashboard');
	vi.mocked(navigate).mockClear();
	vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('TRANSCRIPTION_CREATED', () => {
	it('appends a preview of no known team to the personal list, whatever its folder', () => {
		send('TRANSCRIPTION_CREATED', { identifier: 'p1', team_id: null, folder_id: 99 });
		send('TRANSCRIPTION_CREATED', { identifier: 'p2', team_id: 77 });
		expect(previewsStore.transcriptions.map((t) => t.identifier)).toEqual(['p1', 'p2']);
	});

	it.each([
		['empty folder → root list', null, 'root'],
		['folder at any depth', 3, 'deep'],
		['unknown folder → root list', 999, 'root']
	])('%s', (_name, folderId, where) => {
		send('TRANSCRIPTION_CREATED', { identifier: 'n1', team_id: 10, folder_id: folderId });
		const deep = team().folders[0].children![0].children![0];
		const list = where === 'root' ? team().root_transcriptions : deep.transcriptions!;
		expect(list.map((t) => t.identifier)).toContain('n1');
	});

	it('moves an existing copy instead of duplicating it', () => {
		send('TRANSCRIPTION_CREATED', { identifier: 't-deep', team_id: 10, folder_id: null });
		expect(team().root_transcriptions.map((t) => t.identifier)).toEqual(['t-root', 't-deep']);
		expect(team().folders[0].children![0].children![0].transcriptions).toEqual([]);
	});

	it('replaces the teams list so that readers re-render', () => {
		const before = previewsStore.teams;
		send('TRANSCRIPTION_CREATED', { identifier: 'n1', team_id: 10, folder_id: null });
		expect(previewsStore.teams).not.toBe(before);
	});
});

describe('TRANSCRIPTION_UPDATED', () => {
	it('updates fields in place, copying tags as a new list', () => {
		const tags = ['x', 'y'];
		send('TRANSCRIPTION_UPDATED', { identifier: 't-root', title: 'Nouveau', tags });
		const record = team().root_transcriptions[0];
		expect(record.title).toBe('Nouveau');
		expect(record.tags).toEqual(['x', 'y']);
		expect(record.tags).not.toBe(tags);
	});

	it('updates the open transcription when its id matches', () => {
		currentTranscriptionStore.id = 't-root';
		currentTranscriptionStore.content = { identifier: 't-root', title: 'Ancien', segments: [] };
		send('TRANSCRIPTION_UPDATED', { identifier: 't-root', title: 'Nouveau' });
		expect(currentTranscriptionStore.content).toMatchObject({ title: 'Nouveau', segments: [] });
	});

	it.each([
		{ saving: false, content: 'service' },
		{ saving: true, content: 'local' }
	])('pushed content while a save is pending: $saving → keeps $content', ({ saving, content }) => {
		currentTranscriptionStore.id = 't-root';
		currentTranscriptionStore.content = { identifier: 't-root', title: 'Ancien', content: 'local' };
		if (saving) beginContentSave('t-root');
		send('TRANSCRIPTION_UPDATED', { identifier: 't-root', title: 'Nouveau', content: 'service' });
		if (saving) endContentSave('t-root');
		expect(currentTranscriptionStore.content).toMatchObject({ title: 'Nouveau', content });
	});

	it('moves the merged record when "folder_id" is given', () => {
		send('TRANSCRIPTION_UPDATED', { identifier: 't-root', team_id: 10, folder_id: 3, order: 'a1' });
		expect(team().root_transcriptions).toEqual([]);
		const deep = team().folders[0].children![0].children![0].transcriptions!;
		expect(deep.map((t) => [t.identifier, t.title, t.order])).toEqual([
			['t-deep', 'Profond', undefined],
			['t-root', 'Racine', 'a1']
		]);
	});

	it('adds an unknown record to its team root list when it has no folder_id', () => {
		send('TRANSCRIPTION_UPDATED', { identifier: 'new', team_id: 11, title: 'Arrivée' });
		expect(team(1).root_transcriptions.map((t) => t.identifier)).toEqual(['new']);
	});

	it('leaves personal previews alone', () => {
		previewsStore.transcriptions = [{ identifier: 'mine', title: 'A' }];
		send('TRANSCRIPTION_UPDATED', { identifier: 'mine', title: 'B' });
		expect(previewsStore.transcriptions[0].title).toBe('A');
	});
});

describe('TRANSCRIPTION_DELETED', () => {
	it('navigates to "/dashboard" when the transcription is on screen, and changes nothing', () => {
		history.replaceState(null, '', '/t/t-root');
		send('TRANSCRIPTION_DELETED', { identifier: 't-root' });
		expect(navigate).toHaveBeenCalledWith('/dashboard');
		expect(team().root_transcriptions).toHaveLength(1);
	});

	it.each([
		['root list', 't-root'],
		['folder at any depth', 't-deep']
	])('removes it from the %s', (_name, identifier) => {
		send('TRANSCRIPTION_DELETED', { identifier });
		expect(JSON.stringify(previewsStore.teams)).not.toContain(identifier);
		expect(navigate).not.toHaveBeenCalled();
	});
});

describe('FOLDER_CREATED', () => {
	it.each([
		['under its parent at any depth', 3, [[1, [[2, [[3, [50]]]]]], 4]],
		['at the top level without parent', null, [[1, [[2, [3]]]], 4, 50]],
		['at the top level when the parent is unknown', 999, [[1, [[2, [3]]]], 4, 50]]
	])('lands %s', (_name, parent, expected) => {
		send('FOLDER_CREATED', {
			id: 50,
			name: 'Nouveau',
			color: 'rose',
			parent_id: parent,
			team_id: 10
		});
		expect(names(team().folders)).toEqual(expected);
	});

	it('builds the folder record and ignores unknown teams', () => {
		send('FOLDER_CREATED', { id: 50, name: 'N', color: 'rose', parent_id: null, team_id: 10 });
		expect(team().folders[2]).toEqual({
			id: 50,
			name: 'N',
			color: 'rose',
			parent_id: null,
			type: 'folder',
			children: []
		});
		const before = JSON.stringify(previewsStore.teams);
		send('FOLDER_CREATED', { id: 51, name: 'X', color: 'rose', parent_id: null, team_id: 999 });
		expect(JSON.stringify(previewsStore.teams)).toBe(before);
	});
});

describe('FOLDER_UPDATED', () => {
	it('copies the fields present', () => {
		send('FOLDER_UPDATED', { id: 3, name: 'Renommé', order: 'a5' });
		expect(team().folders[0].children![0].children![0]).toMatchObject({
			name: 'Renommé',
			order: 'a5',
			color: 'slate'
		});
	});

	it.each([
		['under a new parent', 4, [1, [4, [3]]]],
		['to the top level when the parent is null', null, [1, 4, 3]],
		['to the top level when the parent is unknown', 999, [1, 4, 3]]
	])('moves %s', (_name, parent, expected) => {
		send('FOLDER_UPDATED', { id: 3, team_id: 10, parent_id: parent });
		const shape = team().folders.map((f) =>
			f.children?.length && f.id === 4 ? [4, f.children.map((c) => c.id)] : f.id
		);
		expect(shape.flat()).toEqual(expected.flat());
		expect(team().folders[0].children![0].children).toEqual([]);
	});

	it('cannot move a folder under its own descendant', () => {
		send('FOLDER_UPDATED', { id: 1, team_id: 10, parent_id: 3 });
		expect(names(team().folders)).toEqual([4, [1, [[2, [3]]]]]);
	});

	it('only looks in the team named by "team_id"', () => {
		send('FOLDER_UPDATED', { id: 3, team_id: 11, name: 'Ailleurs' });
		expect(team().folders[0].children![0].children![0].name).toBe('F3');
	});
});

describe('FOLDER_DELETED', () => {
	it('removes the folder found at any depth', () => {
		send('FOLDER_DELETED', { id: 2, team_id: 10 });
		expect(names(team().folders)).toEqual([1, 4]);
	});
});

it('ignores unknown message types', () => {
	const before = JSON.stringify(previewsStore.teams);
	send('SOMETHING_ELSE', { id: 1 });
	expect(JSON.stringify(previewsStore.teams)).toBe(before);
});
