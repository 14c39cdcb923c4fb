import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin } from '../testing/helpers.mjs';

let s;
before(async () => {
	s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(() => s.call('POST', '/__control/reset'));

const WEB = { 'x-client-source': 'web' };

/** The last code the stand-in "sent" to an address, read through the control route. */
async function lastCode(email, kind) {
	const { data } = await s.call('GET', '/__control/state');
	const mail = data.mail.filter((m) => m.email === email && m.kind === kind);
	assert.ok(mail.length > 0, `no ${kind} e-mail for ${email}`);
	return mail.at(-1);
}

function registerAccount(email, password = 'Bienvenue2026', path = '/api/register') {
	return s.call('POST', path, {
		body: { email, password, registration_source: 'salon' }
	});
}

describe('registration and e-mail verification', () => {
	it('registers an unverified account, verifies it with the mailed code and signs the web client in', async () => {
		const created = await registerAccount(
			'lea@exemple.fr',
			'Bienvenue2026',
			'/api/register?referred_by_code=AMI%2042'
		);
		assert.equal(created.status, 201);

		const refused = await s.call('POST', '/login', {
			body: { email: 'lea@exemple.fr', password: 'Bienvenue2026', remember_me: false }
		});
		assert.equal(refused.status, 403);
		assert.equal(refused.data.detail.disabled, true);

		const mail = await lastCode('lea@exemple.fr', 'verification');
		assert.match(mail.code, /^\d{6}$/);
		assert.equal(mail.link, `/register/${mail.code}`);

		const verified = await s.call('POST', '/api/email-verification', {
			body: { code: mail.code },
			headers: WEB
		});
		assert.equal(verified.status, 200);
		const me = await s.call('GET', '/users/me', { token: verified.data.access_token });
		assert.equal(me.data.email, 'lea@exemple.fr');
		assert.equal(me.data.disabled, false);
		assert.equal(me.data.registration_source, 'salon');
		assert.equal(me.data.referred_by_code, 'AMI 42');

		const again = await s.call('POST', '/email-verification', {
			body: { code: mail.code },
			headers: WEB
		});
		assert.equal(again.status, 400, 'a code works once');
		const login = await s.call('POST', '/login', {
			body: { email: 'lea@exemple.fr', password: 'Bienvenue2026' }
		});
		assert.ok(login.data.access_token);
	});

	it('verifies without a session for clients other than the web one', async () => {
		await registerAccount('noe@exemple.fr');
		const { code } = await lastCode('noe@exemple.fr', 'verification');
		const verified = await s.call('POST', '/email-verification', { body: { code } });
		assert.equal(verified.status, 200);
		assert.equal(verified.data.access_token, undefined);
	});

	it('refuses a taken address, a weak password, a bad address and missing fields', async () => {
		const cases = [
			[{ email: 'DEMO@norvane.test', password: 'Bienvenue2026' }, 400],
			[{ email: 'a@exemple.fr', password: 'bienvenue2026' }, 422],
			[{ email: 'a@exemple.fr', password: 'Court1' }, 422],
			[{ email: 'pas-une-adresse', password: 'Bienvenue2026' }, 422],
			[{ email: 'a@exemple.fr' }, 422]
		];
		for (const [body, status] of cases) {
			const answer = await s.call('POST', '/register', { body });
			assert.equal(answer.status, status, JSON.stringify(body));
			assert.equal(typeof answer.data.detail, 'string');
		}
	});

	it('resends a new code that replaces the previous one', async () => {
		await registerAccount('ines@exemple.fr');
		const first = await lastCode('ines@exemple.fr', 'verification');
		const resent = await s.call('POST', '/email-verification/resend', {
			body: { email: 'ines@exemple.fr' }
		});
		assert.equal(resent.status, 204);
		const second = await lastCode('ines@exemple.fr', 'verification');
		assert.notEqual(second.at, undefined);
		if (first.code !== second.code) {
			const old = await s.call('POST', '/email-verification', {
				body: { code: first.code },
				headers: WEB
			});
			assert.equal(old.status, 400);
		}
		const ok = await s.call('POST', '/email-verification', {
			body: { code: second.code },
			headers: WEB
		});
		assert.equal(ok.status, 200);

		const verifiedAlready = await s.call('POST', '/email-verification/resend', {
			body: { email: 'ines@exemple.fr' }
		});
		assert.equal(verifiedAlready.status, 400);
		const unknown = await s.call('POST', '/email-verification/resend', {
			body: { email: 'x@exemple.fr' }
		});
		assert.equal(unknown.status, 404);
	});
});

describe('password reset', () => {
	const demo = 'demo@norvane.test';

	it('resets the password with the mailed code and ends the old sessions', async () => {
		const oldToken = await s.token();
		const asked = await s.call('POST', '/api/password/reset/request', { body: { email: demo } });
		assert.equal(asked.status, 204);
		const mail = await lastCode(demo, 'password_reset');
		assert.equal(mail.link, `/pwdreset?email=demo%40norvane.test&checkCode=${mail.code}`);

		const weak = await s.call('POST', '/password/reset', {
			body: { email: demo, code: mail.code, new_password: 'faible' }
		});
		assert.equal(weak.status, 422);
		const wrongAddress = await s.call('POST', '/password/reset', {
			body: { email: 'camille.martin@norvane.test', code: mail.code, new_password: 'Nouveau2027' }
		});
		assert.equal(wrongAddress.status, 400);

		const done = await s.call('POST', '/api/password/reset', {
			body: { email: demo, code: mail.code, new_password: 'Nouveau2027' }
		});
		assert.equal(done.status, 204);
		assert.equal((await s.call('GET', '/users/me', { token: oldToken })).status, 401);
		const oldLogin = await s.call('POST', '/login', {
			body: { email: demo, password: 'Norvane2026' }
		});
		assert.equal(oldLogin.status, 401);
		const newLogin = await s.call('POST', '/login', {
			body: { email: demo, password: 'Nouveau2027' }
		});
		assert.equal(newLogin.status, 200);

		const reused = await s.call('POST', '/password/reset', {
			body: { email: demo, code: mail.code, new_password: 'Encore2028' }
		});
		assert.equal(reused.status, 400);
	});

	it('answers a request for an unknown address the same way, without sending anything', async () => {
		const asked = await s.call('POST', '/password/reset/request', {
			body: { email: 'inconnu@exemple.fr' }
		});
		assert.equal(asked.status, 204);
		const { data } = await s.call('GET', '/__control/state');
		assert.deepEqual(data.mail, []);
	});

	it('forgets the mailed codes on reset', async () => {
		await s.call('POST', '/password/reset/request', { body: { email: demo } });
		const { code } = await lastCode(demo, 'password_reset');
		await s.call('POST', '/__control/reset');
		const done = await s.call('POST', '/password/reset', {
			body: { email: demo, code, new_password: 'Nouveau2027' }
		});
		assert.equal(done.status, 400);
	});
});
