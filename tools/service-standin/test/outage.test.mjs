import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createStandin } from '../lib/app.mjs';

describe('forced outage', () => {
	it('drops service requests without an answer until turned off or reset, control routes stay', async () => {
		const standin = await createStandin();
		const port = await standin.listen(0);
		const base = `http://127.0.0.1:${port}`;
		const control = (path, body) =>
			fetch(`${base}/__control/${path}`, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(body ?? {})
			});
		try {
			assert.equal((await fetch(`${base}/api/users/me`)).status, 401);
			await control('outage', { on: true });
			await assert.rejects(fetch(`${base}/api/users/me`), TypeError);
			await assert.rejects(fetch(`${base}/api/users/me`, { method: 'OPTIONS' }), TypeError);
			const state = await (await fetch(`${base}/__control/state`)).json();
			assert.equal(state.outage, true);
			await control('outage', { on: false });
			assert.equal((await fetch(`${base}/api/users/me`)).status, 401);
			await control('outage', { on: true });
			await control('reset');
			assert.equal((await fetch(`${base}/api/users/me`)).status, 401);
		} finally {
			await standin.close();
		}
	});
});
