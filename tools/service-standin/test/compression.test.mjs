import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { get } from 'node:http';
import { gunzipSync } from 'node:zlib';
import { startStandin } from '../testing/helpers.mjs';

let s;
let token;
before(async () => {
	s = await startStandin({ env: {} });
	token = await s.token();
});
after(() => s.close());

/** The raw answer: headers and the bytes as sent, undecoded. */
function raw(path, acceptEncoding) {
	return new Promise((resolve, reject) => {
		const headers = { Authorization: `Bearer ${token}` };
		if (acceptEncoding) headers['Accept-Encoding'] = acceptEncoding;
		get(`${s.base}${path}`, { headers }, (response) => {
			const chunks = [];
			response.on('data', (c) => chunks.push(c));
			response.on('end', () => resolve({ headers: response.headers, bytes: Buffer.concat(chunks) }));
		}).on('error', reject);
	});
}

describe('compressed answers', () => {
	const large = '/users/me/transcriptions/previews?include_teams=true';

	it('a large answer is gzip-compressed for a client that accepts it, with the same JSON', async () => {
		const plain = await raw(large, null);
		assert.equal(plain.headers['content-encoding'], undefined);
		assert.ok(plain.bytes.length >= 1024, 'the seeded previews are large enough to compress');
		for (const accept of ['gzip', 'gzip, deflate, br', 'br;q=1.0, gzip;q=0.8']) {
			const packed = await raw(large, accept);
			assert.equal(packed.headers['content-encoding'], 'gzip', accept);
			assert.match(packed.headers.vary, /Accept-Encoding/);
			assert.equal(Number(packed.headers['content-length']), packed.bytes.length);
			assert.ok(packed.bytes.length < plain.bytes.length);
			assert.deepEqual(JSON.parse(gunzipSync(packed.bytes).toString('utf8')), JSON.parse(plain.bytes.toString('utf8')));
		}
	});

	it('small answers, errors and clients without gzip get plain bytes', async () => {
		for (const [path, accept] of [
			['/users/me', 'gzip'],
			['/users/me/transcription/absent', 'gzip'],
			[large, 'deflate, br'],
			[large, 'x-gzip-like']
		]) {
			const answer = await raw(path, accept);
			assert.equal(answer.headers['content-encoding'], undefined, `${path} ${accept}`);
			JSON.parse(answer.bytes.toString('utf8'));
		}
	});
});
