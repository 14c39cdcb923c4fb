import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from '../testing/helpers.mjs';

let s;
before(async () => {
	s = await startStandin();
});
after(() => s.close());
beforeEach(() => s.call('POST', '/__control/reset'));

const DEMO = 'demo@norvane.test';
const CAMILLE = 'camille.martin@norvane.test';
const LEA = 'lea.bernard@norvane.test';
const HUGO = 'hugo.petit@norvane.test';

// Reads realtime messages until one of `type` arrives.
async function nextOfType(ws, type) {
	for (;;) {
		const message = JSON.parse(await ws.next());
		if (message.type === type) return message;
	}
}

describe('team rights', () => {
	// Camille owns "Équipe Produit" (10); the demo account is a plain member there.
	const asMember = [
		['rename', 'PUT', '/api/team/equipe-produit', { name: 'Renommée' }],
		['transfer', 'PUT', '/api/team/equipe-produit/owner', { new_owner_id: 1 }],
		['delete', 'DELETE', '/api/team/equipe-produit'],
		['remove a member', 'DELETE', '/api/team/equipe-produit/members/2'],
		['name an administrator', 'PUT', '/api/team/equipe-produit/members/1', { role: 'admin' }],
		[
			'invite',
			'POST',
			'/api/invitation',
			{ team_identifier: 'equipe-produit', user_emails: ['x@y.fr'] }
		],
		['list invitations', 'GET', '/api/invitations/equipe-produit']
	];
	for (const [what, method, path, body] of asMember) {
		it(`refuses a plain member's request to ${what} with 403 and changes nothing`, async () => {
			const token = await s.token(DEMO);
			const res = await s.call(method, path, { token, body });
			assert.equal(res.status, 403);
			const owner = await s.token(CAMILLE);
			const team = (await s.call('GET', '/teams', { token: owner })).data.find(
				(t) => t.identifier === 'equipe-produit'
			);
			assert.equal(team.name, 'Équipe Produit');
			assert.equal(team.owner_id, 2);
			const members = await s.call('GET', '/team/equipe-produit/members', {
				token: owner
			});
			assert.equal(members.data.length, 2);
		});
	}

	it('hides a team from someone outside it (404)', async () => {
		const token = await s.token(HUGO);
		for (const [method, path] of [
			['PUT', '/team/equipe-produit'],
			['DELETE', '/team/equipe-produit'],
			['GET', '/team/equipe-produit/members']
		]) {
			const body = method === 'GET' ? undefined : {};
			assert.equal((await s.call(method, path, { token, body })).status, 404, path);
		}
	});

	it('lets only the owner transfer; the owner cannot leave before, and becomes a member after', async () => {
		const demo = await s.token(DEMO);
		const camille = await s.token(CAMILLE);
		// The demo account owns "Équipe Recherche"; Camille is a plain member there.
		const leave = await s.call('DELETE', '/team/equipe-recherche/members/1', {
			token: demo
		});
		assert.equal(leave.status, 409);
		const byMember = await s.call('PUT', '/team/equipe-recherche/owner', {
			token: camille,
			body: { new_owner_id: 2 }
		});
		assert.equal(byMember.status, 403);
		const outsider = await s.call('PUT', '/team/equipe-recherche/owner', {
			token: demo,
			body: { new_owner_id: 5 }
		});
		assert.equal(outsider.status, 400);
		const moved = await s.call('PUT', '/team/equipe-recherche/owner', {
			token: demo,
			body: { new_owner_id: 2 }
		});
		assert.equal(moved.status, 200);
		const roles = (await s.call('GET', '/team/members/me', { token: demo })).data;
		assert.equal(roles['equipe-recherche'], 'member');
		assert.equal(
			(await s.call('GET', '/team/members/me', { token: camille })).data['equipe-recherche'],
			'admin'
		);
		assert.equal(
			(
				await s.call('DELETE', '/team/equipe-recherche/members/1', {
					token: demo
				})
			).status,
			204
		);
		assert.equal(
			(await s.call('GET', '/team/members/me', { token: demo })).data['equipe-recherche'],
			undefined
		);
	});

	it('lets an administrator name another one, who may then rename but not transfer', async () => {
		const demo = await s.token(DEMO);
		const camille = await s.token(CAMILLE);
		const ws = await s.socket(camille);
		try {
			const named = await s.call('PUT', '/team/equipe-recherche/members/2', {
				token: demo,
				body: { role: 'admin' }
			});
			assert.equal(named.status, 200);
			assert.equal(named.data.role, 'admin');
			const message = await nextOfType(ws, 'TEAM_MEMBERS_UPDATED');
			assert.equal(message.payload.identifier, 'equipe-recherche');
		} finally {
			ws.close();
		}
		const renamed = await s.call('PUT', '/team/equipe-recherche', {
			token: camille,
			body: { name: 'Recherche' }
		});
		assert.equal(renamed.data.name, 'Recherche');
		const transfer = await s.call('PUT', '/team/equipe-recherche/owner', {
			token: camille,
			body: { new_owner_id: 2 }
		});
		assert.equal(transfer.status, 403);
		const demote = await s.call('PUT', '/team/equipe-recherche/members/1', {
			token: camille,
			body: { role: 'member' }
		});
		assert.equal(demote.status, 403);
	});

	it('checks names, descriptions, icons and colours on creation and update', async () => {
		const token = await s.token(DEMO);
		const cases = [
			[{ name: '  ' }, 422],
			[{ name: 'x'.repeat(31) }, 422],
			[{ name: 'Ok', description: 'd'.repeat(301) }, 422],
			[{ name: 'Ok', color: 'black' }, 422],
			[{ name: 'Ok', logo: '<svg>' }, 422],
			[{ name: 'Ok', owner_id: 2 }, 403]
		];
		for (const [body, status] of cases) {
			assert.equal(
				(await s.call('POST', '/team', { token, body })).status,
				status,
				JSON.stringify(body)
			);
		}
		const created = await s.call('POST', '/team', {
			token,
			body: {
				name: ' Ventes ',
				description: ' ',
				color: 'rose',
				logo: 'Zap',
				owner_id: 1
			}
		});
		assert.equal(created.status, 200);
		assert.deepEqual(
			[created.data.name, created.data.description, created.data.color, created.data.logo],
			['Ventes', null, 'rose', 'Zap']
		);
		const renamed = await s.call('PUT', `/team/${created.data.identifier}`, {
			token,
			body: { ...created.data, name: 'x'.repeat(31) }
		});
		assert.equal(renamed.status, 422);
	});

	it('deletes a team with its folders and transcripts, and tells every member', async () => {
		const demo = await s.token(DEMO);
		const camille = await s.token(CAMILLE);
		const ws = await s.socket(demo);
		try {
			const res = await s.call('DELETE', '/team/equipe-produit', {
				token: camille
			});
			assert.equal(res.status, 204);
			const message = await nextOfType(ws, 'TEAM_DELETED');
			assert.deepEqual(message.payload, {
				id: 10,
				identifier: 'equipe-produit'
			});
		} finally {
			ws.close();
		}
		const previews = await s.call('GET', '/users/me/transcriptions/previews?include_teams=true', {
			token: demo
		});
		assert.deepEqual(
			previews.data.teams.map((e) => e.team.identifier),
			['equipe-recherche']
		);
		const gone = await s.call('GET', '/__control/state');
		assert.equal(gone.status, 200);
		assert.equal(
			s.standin.db.transcriptions.some((t) => t.team_id === 10),
			false
		);
		assert.equal(
			s.standin.db.folders.some((f) => f.team_id === 10),
			false
		);
	});
});

describe('invitations', () => {
	it('sorts the addresses into new, unknown, already invited and already members', async () => {
		const demo = await s.token(DEMO);
		const first = await s.call('POST', '/invitation', {
			token: demo,
			body: {
				team_identifier: 'equipe-recherche',
				user_emails: [HUGO.toUpperCase(), 'new@x.fr']
			}
		});
		assert.equal(first.status, 200);
		assert.deepEqual(first.data.not_found_users, ['new@x.fr']);
		const second = await s.call('POST', '/invitation', {
			token: demo,
			body: {
				team_identifier: 'equipe-recherche',
				user_emails: [HUGO, CAMILLE, LEA]
			}
		});
		assert.deepEqual(second.data.already_invited_users, [HUGO]);
		assert.deepEqual(second.data.already_a_team_member_users, [CAMILLE]);
		assert.deepEqual(second.data.not_found_users, []);
		assert.equal(typeof second.data.message, 'string');
		const mail = (await s.call('GET', '/__control/state')).data.mail;
		const sent = mail.filter((m) => m.kind === 'team-invitation');
		assert.deepEqual(
			sent.map((m) => [m.email, m.used]),
			[['new@x.fr', false]]
		);
		const pending = await s.call('GET', '/invitations/equipe-recherche', {
			token: demo
		});
		assert.deepEqual(pending.data.map((i) => i.email).sort(), [HUGO, LEA, 'new@x.fr']);
	});

	it('accepts once, pushes the badge change, and refuses to answer a refused or cancelled one', async () => {
		const demo = await s.token(DEMO);
		const hugo = await s.token(HUGO);
		const ws = await s.socket(hugo);
		try {
			await s.call('POST', '/invitation', {
				token: demo,
				body: { team_identifier: 'equipe-recherche', user_emails: [HUGO] }
			});
			await nextOfType(ws, 'INVITATIONS_UPDATED');
		} finally {
			ws.close();
		}
		const [received] = (await s.call('GET', '/invitations', { token: hugo })).data;
		assert.equal(received.team.name, 'Équipe Recherche');
		assert.deepEqual(received.owner, {
			first_name: 'Alex',
			last_name: 'Durand'
		});
		// Someone else cannot answer it.
		const lea = await s.token(LEA);
		assert.equal(
			(
				await s.call('POST', `/invitations/${received.id}/accept`, {
					token: lea
				})
			).status,
			404
		);
		assert.equal(
			(
				await s.call('POST', `/invitations/${received.id}/accept`, {
					token: hugo
				})
			).status,
			200
		);
		assert.equal(
			(
				await s.call('POST', `/invitations/${received.id}/accept`, {
					token: hugo
				})
			).status,
			410
		);
		assert.equal(
			(await s.call('GET', '/team/members/me', { token: hugo })).data['equipe-recherche'],
			'member'
		);

		// Léa's seeded invitation: refused, then it cannot be accepted.
		assert.equal((await s.call('POST', '/invitations/30/refuse', { token: lea })).status, 204);
		assert.equal((await s.call('POST', '/invitations/30/accept', { token: lea })).status, 410);
		assert.deepEqual((await s.call('GET', '/invitations', { token: lea })).data, []);

		// Cancelled by the team: gone from the list, cannot be accepted.
		await s.call('POST', '/invitation', {
			token: demo,
			body: { team_identifier: 'equipe-recherche', user_emails: [LEA] }
		});
		const [again] = (await s.call('GET', '/invitations', { token: lea })).data;
		assert.equal((await s.call('DELETE', `/invitations/${again.id}`, { token: demo })).status, 204);
		assert.equal(
			(await s.call('POST', `/invitations/${again.id}/accept`, { token: lea })).status,
			410
		);
		assert.equal((await s.call('DELETE', `/invitations/${again.id}`, { token: demo })).status, 404);
	});

	it('spends the e-mailed code when the invitation is cancelled', async () => {
		const demo = await s.token(DEMO);
		await s.call('POST', '/invitation', {
			token: demo,
			body: {
				team_identifier: 'equipe-recherche',
				user_emails: ['nobody@x.fr']
			}
		});
		const [invitation] = (await s.call('GET', '/invitations/equipe-recherche', { token: demo }))
			.data;
		await s.call('DELETE', `/invitations/${invitation.id}`, { token: demo });
		const mail = (await s.call('GET', '/__control/state')).data.mail;
		assert.equal(mail.find((m) => m.email === 'nobody@x.fr').used, true);
	});
});

describe('organisation', () => {
	it('lets the owner rename, add within the seats and remove; members only read', async () => {
		const demo = await s.token(DEMO);
		const lea = await s.token(LEA);
		const org = (await s.call('GET', '/organization', { token: lea })).data;
		assert.deepEqual([org.identifier, org.owner_id, org.seats_limit], ['norvane-demo', 1, 5]);
		for (const [method, path, body] of [
			['PUT', '/organization/norvane-demo', { name: 'X' }],
			[
				'POST',
				'/organization/norvane-demo/members',
				{ first_name: 'a', last_name: 'b', email: 'c@d.fr' }
			],
			['DELETE', '/organization/norvane-demo/members/1'],
			['DELETE', '/organization/norvane-demo']
		]) {
			assert.equal((await s.call(method, path, { token: lea, body })).status, 403, path);
		}
		assert.equal(
			(
				await s.call('DELETE', '/organization/norvane-demo/members/1', {
					token: demo
				})
			).status,
			403
		);
		const added = await s.call('POST', '/organization/norvane-demo/members', {
			token: demo,
			body: {
				first_name: 'Hugo',
				last_name: 'Petit',
				email: HUGO,
				role: 'member'
			}
		});
		assert.equal(added.status, 200);
		const hugo = await s.token(HUGO);
		assert.equal((await s.call('GET', '/organization', { token: hugo })).data.name, 'Norvane Démo');
		for (let i = 0; i < 2; i++) {
			await s.call('POST', '/organization/norvane-demo/members', {
				token: demo,
				body: { first_name: 'N', last_name: String(i), email: `n${i}@x.fr` }
			});
		}
		const full = await s.call('POST', '/organization/norvane-demo/members', {
			token: demo,
			body: { first_name: 'Trop', last_name: 'Plein', email: 'full@x.fr' }
		});
		assert.equal(full.status, 409);
		assert.equal(
			(
				await s.call('DELETE', `/organization/norvane-demo/members/${added.data.id}`, {
					token: demo
				})
			).status,
			204
		);
		assert.equal((await s.call('GET', '/organization', { token: hugo })).status, 404);
	});
});
