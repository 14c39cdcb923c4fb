// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildTree } from './build';
import { between, multiDrop, singleDrop, backgroundDrop } from './dropKeys';
import { canDrop, planDrop, zoneAt } from './drop';
import {
	COPY_PERMISSION_ERROR,
	FOLDER_INTO_ITSELF_ERROR,
	FOLDER_SPACE_ERROR,
	type MovePlan
} from './moves';
import { indexTree } from './treeIndex';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import type { DropPosition } from './types';

const t = (identifier: string, order: string | null, extra: Partial<TranscriptionPreview> = {}) =>
	({ identifier, title: identifier, order, ...extra }) as TranscriptionPreview;
const folder = (id: number, order: string | null, more: Partial<Folder> = {}): Folder => ({
	id,
	name: `F${id}`,
	order,
	parent_id: null,
	...more
});

// Personal: folders 1 (a0: sub-folder 2 with 3, files a1, a2) and 4 (a1, empty);
// root files p a0, q a1, r a2; a folder 5 whose files repeat a key.
// Teams: 10 owned by the user (folder 11), 20 not owned (files e editable, n not).
const personal: Folder[] = [
	folder(1, 'a0', {
		children: [folder(2, 'a0', { parent_id: 1, children: [folder(3, 'a0', { parent_id: 2 })] })],
		transcriptions: [t('a', 'a1'), t('b', 'a2')]
	}),
	folder(4, 'a1'),
	folder(5, 'a2', {
		transcriptions: [t('x', 'a1'), t('y', 'a1'), t('z', 'a2'), t('w', null), t('v', null)]
	})
];
const teams: TeamEntry[] = [
	{
		team: { id: 10, identifier: 'mine', name: 'Mon équipe', owner_id: 1 },
		folders: [folder(11, 'a0', { team_id: 10, transcriptions: [t('m', 'a0')] })],
		root_transcriptions: [t('o', 'a0')]
	},
	{
		team: { id: 20, identifier: 'other', name: 'Autre équipe', owner_id: 2 },
		folders: [],
		root_transcriptions: [t('e', 'a0', { editable: true }), t('n', 'a1', { editable: false })]
	}
];
const index = indexTree(
	buildTree({
		folders: personal,
		transcriptions: [t('p', 'a0'), t('q', 'a1'), t('r', 'a2')],
		teams,
		userId: 1,
		expanded: new Set()
	})
);
const node = (id: string) => {
	const found = index.byId.get(id);
	if (!found) throw new Error('no node ' + id);
	return found;
};

describe('key between two bounds', () => {
	it.each([
		[null, null, 'a0'],
		['a0', 'a1', 'a0V'],
		['a1', 'a1', 'a2'],
		['a1', 'a0', 'a2'],
		['a10', null, 'a0'],
		[null, 'a10', 'a0']
	])('between(%s, %s) = %s', (prev, next, key) => {
		expect(between(prev, next)).toBe(key);
	});
});

describe('single drop: position, destination and key', () => {
	it.each<[string, string, string, DropPosition, string | null, boolean, string]>([
		[
			'before the first transcript of a folder: below its key',
			'u-t-r',
			'u-t-a',
			'before',
			'u-f-1',
			false,
			'a0'
		],
		['a new key equal to its old one is bumped', 'u-t-p', 'u-t-a', 'before', 'u-f-1', false, 'Zz'],
		['after the last transcript of a folder', 'u-t-p', 'u-t-b', 'after', 'u-f-1', false, 'a3'],
		['into a folder: after its last transcript', 'u-t-r', 'u-f-1', 'into', 'u-f-1', false, 'a3'],
		['into an empty folder: keeps its own key', 'u-t-r', 'u-f-4', 'into', 'u-f-4', false, 'a2'],
		['a file before a folder keeps its key', 'u-t-q', 'u-f-4', 'before', null, true, 'a1'],
		['between two siblings of the same level', 'u-t-r', 'u-t-q', 'before', null, true, 'a0V'],
		[
			'its own place, after the previous one: bumped above its old key',
			'u-t-q',
			'u-t-p',
			'after',
			null,
			true,
			'a1V'
		],
		[
			'its own place, before the next one: bumped below its old key',
			'u-t-q',
			'u-t-r',
			'before',
			null,
			true,
			'a0V'
		],
		['a folder between folders', 'u-f-4', 'u-f-1', 'before', null, true, 'Zz'],
		[
			'a folder into another, after its sub-folders (bumped off its old key)',
			'u-f-4',
			'u-f-1',
			'into',
			'u-f-1',
			false,
			'a2'
		],
		[
			'after an unkeyed transcript: after the last key',
			'u-t-p',
			'u-t-w',
			'after',
			'u-f-5',
			false,
			'a3'
		],
		[
			'into a team root: after its last transcript',
			'u-t-p',
			'team-20',
			'into',
			'team-20',
			false,
			'a2'
		]
	])('%s', (_name, dragged, target, position, destination, reorder, key) => {
		const drop = singleDrop(index, node(dragged), node(target), position);
		expect(drop).toEqual({ key, destination, reorder });
	});

	it.each<[string, DropPosition]>([
		['after the first of two equal keys', 'after'],
		['before the second of two equal keys', 'before']
	])('%s: strictly between the distinct keys around it', (_name, position) => {
		const target = position === 'after' ? 'u-t-x' : 'u-t-y';
		const drop = singleDrop(index, node('u-t-p'), node(target), position)!;
		expect(drop.key > 'a1' && drop.key < 'a2').toBe(true);
	});

	it('does nothing for a node dropped on its own edges', () => {
		expect(singleDrop(index, node('u-t-q'), node('u-t-q'), 'before')).toBeNull();
		expect(singleDrop(index, node('u-t-q'), node('u-t-q'), 'after')).toBeNull();
	});
});

describe('multi-selection drop', () => {
	const selection = ['u-t-p', 'u-t-q', 'u-t-r'].map(node);

	it('into a folder: consecutive keys after its last key, in tree order', () => {
		expect(multiDrop(index, selection, node('u-f-1'), 'into')).toEqual({
			destination: 'u-f-1',
			keys: ['a3', 'a4', 'a5']
		});
	});

	it('before and after a transcript: keys between its neighbours', () => {
		const before = multiDrop(index, selection, node('u-t-b'), 'before')!;
		expect(before.destination).toBe('u-f-1');
		expect(before.keys.every((k) => k > 'a1' && k < 'a2')).toBe(true);
		expect([...before.keys].sort()).toEqual(before.keys);
		expect(multiDrop(index, selection, node('u-t-b'), 'after')!.keys).toEqual(['a3', 'a4', 'a5']);
		const dup = multiDrop(index, selection, node('u-t-x'), 'after')!;
		expect(dup.keys.every((k) => k > 'a1' && k < 'a2')).toBe(true);
	});

	it('is ignored when dropped next to one of the selected nodes', () => {
		expect(multiDrop(index, selection, node('u-t-q'), 'after')).toBeNull();
	});

	it('on the background: after the last top-level key of each type', () => {
		expect(backgroundDrop(index, [node('u-t-a'), node('u-t-b'), node('u-f-2')])).toEqual([
			'a3',
			'a4',
			'a3'
		]);
	});
});

const kinds = (plans: MovePlan[]) =>
	plans.map((p) =>
		p.kind === 'refuse'
			? ['refuse', p.message]
			: p.kind === 'none'
				? ['none']
				: p.kind === 'copyOrTransfer'
					? [p.kind, p.teamName]
					: [p.kind]
	);

describe('move decisions', () => {
	it.each<[string, string[], string | null, DropPosition, unknown[]]>([
		['a folder into itself', ['u-f-1'], 'u-f-1', 'into', [['refuse', FOLDER_INTO_ITSELF_ERROR]]],
		[
			'a folder into its sub-sub-folder',
			['u-f-1'],
			'u-f-3',
			'into',
			[['refuse', FOLDER_INTO_ITSELF_ERROR]]
		],
		[
			'a folder next to its own child',
			['u-f-1'],
			'u-f-2',
			'after',
			[['refuse', FOLDER_INTO_ITSELF_ERROR]]
		],
		[
			'a personal folder into a team folder',
			['u-f-4'],
			'team-10-f-11',
			'into',
			[['refuse', FOLDER_SPACE_ERROR]]
		],
		[
			'a team folder to the personal top level',
			['team-10-f-11'],
			null,
			'after',
			[['refuse', FOLDER_SPACE_ERROR]]
		],
		[
			'a personal transcript into a team',
			['u-t-p'],
			'team-20',
			'into',
			[['copyOrTransfer', 'Autre équipe']]
		],
		[
			'a team transcript into another team',
			['team-20-t-e'],
			'team-10-f-11',
			'into',
			[['copyOrTransfer', 'Mon équipe']]
		],
		[
			'a transcript of an owned team to the personal space',
			['team-10-t-o'],
			'u-f-4',
			'into',
			[['copyOrTransfer', null]]
		],
		[
			'an editable transcript of a team not owned, to the personal space',
			['team-20-t-e'],
			null,
			'after',
			[['copyToPersonal']]
		],
		[
			'a read-only transcript of a team not owned, to the personal space',
			['team-20-t-n'],
			'u-f-1',
			'into',
			[['refuse', COPY_PERMISSION_ERROR]]
		],
		['within a team, into a folder', ['team-10-t-o'], 'team-10-f-11', 'into', [['move']]],
		['within a level', ['u-t-r'], 'u-t-p', 'after', [['reorder']]],
		['a folder into another folder', ['u-f-4'], 'u-f-2', 'into', [['move']]],
		['a team root', ['team-10'], 'u-f-1', 'into', [['none']]],
		[
			'a selection of three into a folder',
			['u-t-p', 'u-t-q', 'team-20-t-n'],
			'u-f-1',
			'into',
			[['move'], ['move'], ['refuse', COPY_PERMISSION_ERROR]]
		]
	])('%s', (_name, dragged, target, position, expected) => {
		const plans = planDrop(
			index,
			dragged.map(node),
			target === null ? null : node(target),
			position
		);
		expect(kinds(plans)).toEqual(expected);
	});

	it('carries the computed key and destination into the plan', () => {
		const [plan] = planDrop(index, [node('u-t-p')], node('team-10-f-11'), 'into');
		expect(plan).toMatchObject({
			kind: 'copyOrTransfer',
			key: 'a1',
			destination: { id: 'team-10-f-11' }
		});
	});
});

describe('drop zones of a row', () => {
	it.each<[string, string, number, DropPosition]>([
		['top strip of a folder', 'u-f-1', 5, 'before'],
		['middle of a folder', 'u-f-1', 16, 'into'],
		['bottom strip of a folder', 'u-f-1', 27, 'after'],
		['upper half of a transcript', 'u-t-p', 12, 'before'],
		['lower half of a transcript', 'u-t-p', 20, 'after'],
		['anywhere on a team root', 'team-10', 2, 'into']
	])('%s', (_name, id, offset, zone) => {
		expect(zoneAt(node(id), offset, 32)).toBe(zone);
	});

	it('shows no drop indicator where the drop would be refused outright', () => {
		expect(canDrop(index, [node('u-f-1')], node('u-f-3'), 'into')).toBe(false);
		expect(canDrop(index, [node('u-f-1')], node('u-f-2'), 'before')).toBe(false);
		expect(canDrop(index, [node('u-t-p')], node('u-t-p'), 'after')).toBe(false);
		expect(canDrop(index, [node('team-10')], null, 'after')).toBe(false);
		expect(canDrop(index, [node('u-f-4')], node('u-f-1'), 'into')).toBe(true);
		expect(canDrop(index, [node('u-t-p')], null, 'after')).toBe(true);
	});
});
