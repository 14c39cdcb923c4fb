import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from '../testing/helpers.mjs';

let s;
before(async () => {
	s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(() => s.call('POST', '/__control/reset'));

describe('realtime socket', () => {
	it('refuses an unknown token before opening', async () => {
		await assert.rejects(s.socket('nope'), (error) => error.status === 401);
	});

	it('answers "ping" with "pong"', async () => {
		const ws = await s.socket(await s.token());
		ws.send('ping');
		assert.equal(await ws.next(), 'pong');
		ws.close();
	});

	it('pushes folder changes to every member of the team', async () => {
		const demo = await s.token();
		const owner = await s.token('camille.martin@norvane.test');
		const demoSocket = await s.socket(demo);
		const ownerSocket = await s.socket(owner);
		const created = await s.call('POST', '/folder', {
			token: owner,
			body: { name: 'Rétro', color: 'rose', parent_id: 21, team_id: 10, order: 'a1' }
		});
		for (const ws of [demoSocket, ownerSocket]) {
			const message = JSON.parse(await ws.next());
			assert.equal(message.type, 'FOLDER_CREATED');
			assert.deepEqual(
				{
					id: message.payload.id,
					parent_id: message.payload.parent_id,
					team_id: message.payload.team_id
				},
				{ id: created.data.id, parent_id: 21, team_id: 10 }
			);
		}
		await s.call('PUT', '/transcriptions/reorder', {
			token: demo,
			body: {
				team_id: 10,
				transcriptions: [{ identifier: 'team-kickoff', folder_id: 22, order: 'a1' }]
			}
		});
		const moved = JSON.parse(await demoSocket.next());
		assert.deepEqual(moved, {
			type: 'TRANSCRIPTION_UPDATED',
			payload: { identifier: 'team-kickoff', team_id: 10, folder_id: 22, order: 'a1' }
		});
		demoSocket.close();
		ownerSocket.close();
	});

	it('does not push personal changes to other users', async () => {
		const demo = await s.token();
		const owner = await s.token('camille.martin@norvane.test');
		const ownerSocket = await s.socket(owner);
		const demoSocket = await s.socket(demo);
		await s.call('POST', '/folder', {
			token: demo,
			body: { name: 'Perso', parent_id: null, team_id: null }
		});
		assert.equal(JSON.parse(await demoSocket.next()).type, 'FOLDER_CREATED');
		ownerSocket.send('ping');
		assert.equal(await ownerSocket.next(), 'pong');
		demoSocket.close();
		ownerSocket.close();
	});

	it('lets tests push a message and close sockets with a code', async () => {
		const ws = await s.socket(await s.token());
		const pushed = await s.call('POST', '/__control/push', {
			body: {
				type: 'TRANSCRIPTION_DELETED',
				payload: { identifier: 'x' },
				email: 'demo@norvane.test'
			}
		});
		assert.equal(pushed.data.sent, 1);
		assert.deepEqual(JSON.parse(await ws.next()), {
			type: 'TRANSCRIPTION_DELETED',
			payload: { identifier: 'x' }
		});
		const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
		await s.call('POST', '/__control/close-sockets', { body: { code: 4000, refuseNew: true } });
		assert.equal(await closed, 4000);
		await assert.rejects(s.socket(await s.token()), (error) => error.status === 503);
		await s.call('POST', '/__control/reset');
		(await s.socket(await s.token())).close();
	});
});
