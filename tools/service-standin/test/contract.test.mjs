import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from '../testing/helpers.mjs';

let s;
before(async () => {
	s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(() => s.call('POST', '/__control/reset'));

describe('authentication', () => {
	it('signs the demo account in and reads the user with the bearer token', async () => {
		const login = await s.call('POST', '/login', {
			body: { email: 'demo@norvane.test', password: 'Norvane2026', remember_me: true }
		});
		assert.equal(login.status, 200);
		assert.ok(login.data.access_token);
		const me = await s.call('GET', '/api/users/me', { token: login.data.access_token });
		assert.equal(me.status, 200);
		assert.equal(me.data.email, 'demo@norvane.test');
		assert.equal(me.data.password, undefined);
	});

	it('answers 401 with a "detail" for a wrong password, a missing or an unknown token', async () => {
		const wrong = await s.call('POST', '/login', {
			body: { email: 'demo@norvane.test', password: 'nope' }
		});
		assert.equal(wrong.status, 401);
		assert.equal(typeof wrong.data.detail, 'string');
		for (const token of [undefined, 'not-a-token']) {
			const me = await s.call('GET', '/users/me', { token });
			assert.equal(me.status, 401);
			assert.ok(me.data.detail);
		}
	});

	it('refuses a banned or unverified account with "detail" flags', async () => {
		const { standin } = s;
		const demo = standin.db.userByEmail('demo@norvane.test');
		demo.banned = true;
		const banned = await s.call('POST', '/login', {
			body: { email: 'demo@norvane.test', password: 'Norvane2026' }
		});
		assert.equal(banned.status, 403);
		assert.equal(banned.data.detail.banned, true);
		assert.equal(typeof banned.data.detail.message, 'string');
		demo.banned = false;
		demo.disabled = true;
		const disabled = await s.call('POST', '/login', {
			body: { email: 'demo@norvane.test', password: 'Norvane2026' }
		});
		assert.equal(disabled.data.detail.disabled, true);
	});

	it('takes the demo account from the environment', async () => {
		const other = await startStandin({
			env: { STANDIN_DEMO_EMAIL: 'autre@norvane.test', STANDIN_DEMO_PASSWORD: 'Secret2027' }
		});
		try {
			const login = await other.call('POST', '/login', {
				body: { email: 'autre@norvane.test', password: 'Secret2027' }
			});
			assert.equal(login.status, 200);
		} finally {
			await other.close();
		}
	});

	it('answers CORS preflights and echoes the origin for credentialed calls', async () => {
		const response = await fetch(s.base + '/teams', {
			method: 'OPTIONS',
			headers: {
				Origin: 'http://localhost:14273',
				'Access-Control-Request-Method': 'POST',
				'Access-Control-Request-Headers': 'authorization,content-type'
			}
		});
		assert.equal(response.status, 204);
		assert.equal(response.headers.get('access-control-allow-origin'), 'http://localhost:14273');
		assert.equal(response.headers.get('access-control-allow-credentials'), 'true');
	});
});

describe('stores routes', () => {
	it('serves the previews tree with the seeded team owned by another user', async () => {
		const token = await s.token();
		const { data } = await s.call('GET', '/users/me/transcriptions/previews?include_teams=true', {
			token
		});
		assert.deepEqual(
			data.root_transcriptions.map((t) => t.identifier),
			[
				'demo-bienvenue',
				'demo-reunion-equipe',
				'demo-seminaire-3h',
				'demo-silence',
				'demo-en-cours',
				'demo-echec',
				'demo-piege'
			]
		);
		assert.equal(data.folders[0].transcriptions[0].identifier, 'demo-client-atlas');
		assert.equal(data.teams.length, 2);
		const entry = data.teams[0];
		assert.notEqual(entry.team.owner_id, 1);
		assert.equal(entry.folders[0].children[0].name, 'Hebdo');
		const roles = await s.call('GET', '/team/members/me', { token });
		assert.deepEqual(roles.data, { 'equipe-produit': 'member', 'equipe-recherche': 'admin' });
	});

	it('creates, moves and deletes folders, with 204 for a deletion', async () => {
		const token = await s.token();
		const created = await s.call('POST', '/api/folder', {
			token,
			body: { name: 'Projets', color: 'slate', parent_id: null, team_id: null, order: 'a1' }
		});
		assert.equal(created.status, 200);
		const moved = await s.call('PUT', `/api/folder/${created.data.id}`, {
			token,
			body: { parent_id: 20 }
		});
		assert.equal(moved.data.parent_id, 20);
		const cycle = await s.call('PUT', '/api/folder/20', {
			token,
			body: { parent_id: created.data.id }
		});
		assert.equal(cycle.status, 400);
		const removed = await s.call('DELETE', '/api/folder/20', { token });
		assert.equal(removed.status, 204);
		const list = await s.call('GET', '/api/folders?include_transcriptions=true', { token });
		assert.deepEqual(list.data, []);
	});

	it('keeps other users out of personal data and non-members out of a team', async () => {
		const owner = await s.token('camille.martin@norvane.test');
		const res = await s.call('PUT', '/api/folder/20', { token: owner, body: { name: 'x' } });
		assert.equal(res.status, 404);
		const demo = await s.token();
		const invite = await s.call('POST', '/api/invitation', {
			token: demo,
			body: { team_identifier: 'equipe-produit', user_emails: ['a@b.fr'] }
		});
		assert.equal(invite.status, 403);
	});

	it('answers 404 when the user has no organisation', async () => {
		const owner = await s.token('camille.martin@norvane.test');
		const res = await s.call('GET', '/api/organization', { token: owner });
		assert.equal(res.status, 404);
		assert.equal(typeof res.data.detail, 'string');
		const demo = await s.token();
		assert.equal(
			(await s.call('GET', '/api/organization', { token: demo })).data.name,
			'Norvane Démo'
		);
	});

	it('creates a team the user owns and lists its members', async () => {
		const token = await s.token();
		const team = await s.call('POST', '/api/teams', {
			token,
			body: { name: 'Équipe Ventes', description: null }
		});
		assert.equal(team.data.identifier, 'equipe-ventes');
		const members = await s.call('GET', `/api/team/${team.data.identifier}/members`, { token });
		assert.deepEqual(
			members.data.map((m) => [m.email, m.role]),
			[['demo@norvane.test', 'admin']]
		);
	});

	it('records usage events without a session', async () => {
		const res = await s.call('POST', '/tracking/track', {
			body: { event_name: 'clic', metadata: { a: 1 } }
		});
		assert.equal(res.status, 200);
		const state = await s.call('GET', '/__control/state');
		assert.deepEqual(state.data.tracking, [{ event_name: 'clic', metadata: { a: 1 } }]);
	});
});

describe('control routes', () => {
	it('forces a status on a route a given number of times', async () => {
		const token = await s.token();
		await s.call('POST', '/__control/force', {
			body: { path: '/api/users/me', status: 429, body: { detail: 'Trop vite' }, times: 1 }
		});
		const first = await s.call('GET', '/users/me', { token });
		assert.equal(first.status, 429);
		assert.equal(first.data.detail, 'Trop vite');
		assert.equal((await s.call('GET', '/users/me', { token })).status, 200);
	});

	it('forces on every route with "*" until cleared', async () => {
		const token = await s.token();
		await s.call('POST', '/__control/force', { body: { path: '*', status: 401 } });
		assert.equal((await s.call('GET', '/teams', { token })).status, 401);
		assert.equal((await s.call('GET', '/users/me', { token })).status, 401);
		await s.call('DELETE', '/__control/force');
		assert.equal((await s.call('GET', '/users/me', { token })).status, 200);
	});

	it('can be switched off', async () => {
		const closed = await startStandin({ control: false });
		try {
			assert.equal((await closed.call('POST', '/__control/reset')).status, 404);
		} finally {
			await closed.close();
		}
	});
});
