import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createStandin } from '../lib/app.mjs';

let dir;
before(async () => {
	dir = await mkdtemp(join(tmpdir(), 'standin-routes-'));
});
after(() => rm(dir, { recursive: true, force: true }));

describe('route files', () => {
	it('registers every file of the routes folder, with parameters, auth and 204', async () => {
		await writeFile(
			join(dir, 'notes.mjs'),
			`import { HttpError, noContent } from ${JSON.stringify(new URL('../lib/http.mjs', import.meta.url).href)};
			export default function register(api) {
				api.get('/notes/{id}', ({ params, user }) => ({ id: params.id, owner: user.email }));
				api.delete('/notes/{id}', ({ params }) => {
					if (params.id === 'x') throw new HttpError(404, { message: 'Note introuvable' });
					return noContent();
				});
				api.get('/public', () => ({ ok: true }), { auth: false });
			}`
		);
		const standin = await createStandin({ routesDir: dir });
		const port = await standin.listen(0);
		try {
			const base = `http://127.0.0.1:${port}`;
			const token = standin.db.issueToken(1);
			const auth = { Authorization: `Bearer ${token}` };
			const note = await fetch(`${base}/api/notes/a%20b`, { headers: auth });
			assert.deepEqual(await note.json(), { id: 'a b', owner: 'demo@norvane.test' });
			assert.equal((await fetch(`${base}/notes/1`)).status, 401);
			assert.equal(
				(await fetch(`${base}/notes/1`, { method: 'DELETE', headers: auth })).status,
				204
			);
			const missing = await fetch(`${base}/notes/x`, { method: 'DELETE', headers: auth });
			assert.deepEqual(await missing.json(), { detail: { message: 'Note introuvable' } });
			assert.equal((await fetch(`${base}/public`)).status, 200);
			assert.equal((await fetch(`${base}/notes/1`, { method: 'PUT', headers: auth })).status, 405);
			assert.equal((await fetch(`${base}/nowhere`, { headers: auth })).status, 404);
		} finally {
			await standin.close();
		}
	});

	it('refuses a route file without a default function', async () => {
		const bad = await mkdtemp(join(tmpdir(), 'standin-bad-'));
		await writeFile(join(bad, 'broken.mjs'), 'export const x = 1;');
		await assert.rejects(createStandin({ routesDir: bad }), /must export a default function/);
		await rm(bad, { recursive: true, force: true });
	});
});
