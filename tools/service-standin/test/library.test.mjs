import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from '../testing/helpers.mjs';

let s;
let demo;
let owner;
let ids;
before(async () => {
	s = await startStandin({ env: {} });
});
after(() => s.close());

// Demo owns team 0 and is a plain member of team 1 (owned by the other account).
beforeEach(async () => {
	await s.call('POST', '/__control/reset');
	const library = await s.call('POST', '/__control/library', {
		body: {
			teams: [{ name: 'Mienne', owner: true }, { name: 'Autre' }],
			folders: [
				{ ref: 'perso', name: 'Perso', order: 'a0' },
				{ ref: 'sous', name: 'Sous', parent: 'perso', order: 'a0' },
				{ ref: 'equipe', name: 'Équipe', team: 1, order: 'a0' }
			],
			transcriptions: [
				{ identifier: 'p1', title: 'Un', order: 'a0' },
				{ identifier: 'p2', title: 'Deux', folder: 'sous', order: 'a0' },
				{ identifier: 'm1', title: 'Mien', team: 0, order: 'a0' },
				{ identifier: 'o1', title: 'Lisible', team: 1, order: 'a0', editable: false },
				{ identifier: 'o2', title: 'Modifiable', team: 1, order: 'a1', editable: true }
			]
		}
	});
	assert.equal(library.status, 200);
	ids = library.data;
	demo = await s.token();
	owner = await s.token('camille.martin@norvane.test');
});

const reorder = (token, teamId, identifier, folderId, order) =>
	s.call('PUT', '/transcriptions/reorder', {
		token,
		body: { team_id: teamId, transcriptions: [{ identifier, folder_id: folderId, order }] }
	});

describe('library control route', () => {
	it('replaces the personal tree and the teams of the user', async () => {
		const { data } = await s.call('GET', '/users/me/transcriptions/previews?include_teams=true', {
			token: demo
		});
		assert.deepEqual(
			data.root_transcriptions.map((t) => t.identifier),
			['p1']
		);
		assert.equal(data.folders[0].children[0].transcriptions[0].identifier, 'p2');
		assert.deepEqual(
			data.teams.map((e) => [e.team.name, e.team.owner_id === 1]),
			[
				['Mienne', true],
				['Autre', false]
			]
		);
		assert.equal(data.teams[1].folders[0].name, 'Équipe');
	});

	it("lists a team's folders in its record without their previews, unless asked for the full copy", async () => {
		const get = async () =>
			(await s.call('GET', '/users/me/transcriptions/previews?include_teams=true', { token: demo }))
				.data.teams[1];
		const entry = await get();
		assert.equal(entry.folders[0].transcriptions.length, 0);
		assert.deepEqual(
			entry.team.folders.map((f) => [f.id, f.name, f.children, 'transcriptions' in f]),
			[[ids.folders.equipe, 'Équipe', [], false]]
		);
		process.env.STANDIN_TEAM_FOLDERS = 'full';
		try {
			assert.deepEqual((await get()).team.folders, entry.folders);
		} finally {
			delete process.env.STANDIN_TEAM_FOLDERS;
		}
	});
});

describe('placing transcriptions', () => {
	it('moves within a space and keeps the order key', async () => {
		const moved = await reorder(demo, null, 'p1', ids.folders.sous, 'Zz');
		assert.equal(moved.status, 200);
		const { data } = await s.call('GET', '/folders?include_transcriptions=true', { token: demo });
		assert.deepEqual(
			data[0].children[0].transcriptions.map((t) => [t.identifier, t.order]),
			[
				['p1', 'Zz'],
				['p2', 'a0']
			]
		);
	});

	it('answers the statuses of a real service for refused placements, changing nothing', async () => {
		const [mine, theirs] = ids.teams.map((t) => t.id);
		const cases = [
			['unknown transcription', demo, null, 'nope', null, 404],
			["another user's transcription", owner, null, 'p1', null, 404],
			['folder of another space', demo, null, 'p1', ids.folders.equipe, 400],
			['team the user is not in', owner, mine, 'o1', null, 403],
			['out of a team the user does not own', demo, null, 'o1', null, 403],
			['into a team, as its member', demo, theirs, 'm1', null, 200]
		];
		for (const [name, token, teamId, identifier, folderId, status] of cases) {
			const answer = await reorder(token, teamId, identifier, folderId, 'a5');
			assert.equal(answer.status, status, name);
			if (status !== 200) assert.equal(typeof answer.data.detail, 'string', name);
		}
		const p1 = s.standin.db.transcriptions.find((t) => t.identifier === 'p1');
		assert.deepEqual([p1.team_id, p1.folder_id, p1.order], [null, null, 'a0']);
	});

	it('transfers a team transcription to its owner: members see it go, the owner gets it whole', async () => {
		const mine = ids.teams[0].id;
		await reorder(demo, mine, 'p1', null, 'a1');
		const ownerSocket = await s.socket(owner);
		s.standin.db.memberships.push({ team_id: mine, user_id: 2, role: 'member' });
		const demoSocket = await s.socket(demo);
		const answer = await reorder(demo, null, 'p1', ids.folders.perso, 'a3');
		assert.equal(answer.status, 200);
		assert.deepEqual(JSON.parse(await ownerSocket.next()), {
			type: 'TRANSCRIPTION_DELETED',
			payload: { identifier: 'p1' }
		});
		const update = JSON.parse(await demoSocket.next());
		assert.equal(update.type, 'TRANSCRIPTION_UPDATED');
		assert.deepEqual(
			[
				update.payload.title,
				update.payload.team_id,
				update.payload.folder_id,
				update.payload.order
			],
			['Un', null, ids.folders.perso, 'a3']
		);
		ownerSocket.close();
		demoSocket.close();
	});
});

describe('copying transcriptions', () => {
	const copy = (token, identifier, body) =>
		s.call('POST', `/transcription/${identifier}/copy`, { token, body });

	it('copies an editable team transcription to the personal space, not a read-only one', async () => {
		const refused = await copy(demo, 'o1', {
			team_id: null,
			user_id: 1,
			folder_id: null,
			order: 'a1'
		});
		assert.equal(refused.status, 403);
		const done = await copy(demo, 'o2', {
			team_id: null,
			user_id: 1,
			folder_id: ids.folders.perso,
			order: 'a1'
		});
		assert.equal(done.status, 200);
		assert.equal(typeof done.data.message, 'string');
		const made = s.standin.db.transcriptions.find(
			(t) => t.identifier === done.data.transcription_identifier
		);
		assert.deepEqual(
			[made.title, made.user_id, made.team_id, made.folder_id, made.order],
			['Modifiable', 1, null, ids.folders.perso, 'a1']
		);
	});

	it('copies into a team only for its members', async () => {
		const theirs = ids.teams[1].id;
		assert.equal((await copy(demo, 'p1', { team_id: theirs, order: 'a9' })).status, 200);
		assert.equal((await copy(owner, 'o1', { team_id: ids.teams[0].id })).status, 403);
	});
});

describe('folders', () => {
	it('refuses a folder under itself or its descendants, and deletes one with its content', async () => {
		const { perso, sous } = ids.folders;
		for (const parent of [perso, sous]) {
			const answer = await s.call('PUT', `/folder/${perso}`, {
				token: demo,
				body: { parent_id: parent }
			});
			assert.equal(answer.status, 400);
		}
		assert.equal((await s.call('DELETE', `/folder/${perso}`, { token: demo })).status, 204);
		const left = s.standin.db.transcriptions.filter((t) => t.user_id === 1 && t.team_id === null);
		assert.deepEqual(
			left.map((t) => t.identifier),
			['p1']
		);
		assert.equal(
			s.standin.db.folders.some((f) => f.id === sous),
			false
		);
	});
});
