// Accounts: registration, e-mail verification and password reset. Sign-in
// itself is in auth.mjs. Sent e-mails go to `db.mail` (read through
// GET /__control/state) and are printed on the console, so that their codes
// can be used by tests and by people trying the stand-in by hand.
import { randomInt } from 'node:crypto';
import { HttpError, reply, requireFields } from '../lib/http.mjs';

const VERIFICATION_TTL_MS = 24 * 60 * 60 * 1000;
const RESET_TTL_MS = 60 * 60 * 1000;

function passwordProblem(password) {
	if (
		typeof password !== 'string' ||
		password.length < 8 ||
		!/[A-Z]/.test(password) ||
		!/[0-9]/.test(password)
	) {
		return 'Le mot de passe doit contenir au moins 8 caractères, une lettre majuscule et un chiffre';
	}
	return null;
}

function normaliseEmail(value) {
	return String(value ?? '')
		.trim()
		.toLowerCase();
}

export default function register(api) {
	const { db } = api;

	function outbox() {
		if (!Array.isArray(db.mail)) db.mail = [];
		return db.mail;
	}

	/** "Sends" a code: earlier unused codes of the same kind for the address stop working. */
	function sendCode(kind, email, link) {
		const mail = outbox();
		for (const entry of mail) {
			if (entry.kind === kind && entry.email === email) entry.used = true;
		}
		const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
		const ttl = kind === 'password_reset' ? RESET_TTL_MS : VERIFICATION_TTL_MS;
		const entry = {
			kind,
			email,
			code,
			link: link(code),
			at: Date.now(),
			expires_at: Date.now() + ttl,
			used: false
		};
		mail.push(entry);
		if (mail.length > 200) mail.shift();
		const what = {
			verification: 'verification code',
			email_change: 'address change code',
			password_reset: 'password reset code'
		}[kind];
		console.log(`stand-in: e-mail to ${email}: ${what} ${code} (${entry.link})`);
		return entry;
	}

	function takeCode(kind, code, email = null) {
		const now = Date.now();
		const entry = outbox().find(
			(e) =>
				e.kind === kind &&
				!e.used &&
				e.expires_at > now &&
				e.code === code &&
				(email === null || e.email === email)
		);
		if (entry) entry.used = true;
		return entry ?? null;
	}

	const verificationLink = (code) => `/register/${code}`;

	api.post(
		'/register',
		({ body, query }) => {
			requireFields(body, 'email', 'password');
			const email = normaliseEmail(body.email);
			if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email))
				throw new HttpError(422, 'Adresse email invalide');
			const problem = passwordProblem(body.password);
			if (problem) throw new HttpError(422, problem);
			if (db.userByEmail(email)) {
				throw new HttpError(400, 'Un compte existe déjà avec cette adresse email');
			}
			const source = body.registration_source;
			db.users.push({
				id: db.newId(),
				email,
				password: body.password,
				first_name: null,
				last_name: null,
				banned: false,
				// Until the address is verified, sign-in answers "disabled".
				disabled: true,
				special_version: null,
				organization_id: null,
				registration_source: typeof source === 'string' && source !== '' ? source : null,
				referred_by_code: query.get('referred_by_code') || null
			});
			sendCode('verification', email, verificationLink);
			return reply(201, {
				message: 'Un code de vérification a été envoyé à votre adresse email'
			});
		},
		{ auth: false }
	);

	api.post(
		'/email-verification',
		({ body, headers }) => {
			requireFields(body, 'code');
			const code = String(body.code).trim();
			const change = takeCode('email_change', code);
			if (change) {
				const user = db.users.find((u) => u.id === change.user_id);
				if (!user || db.userByEmail(change.email))
					throw new HttpError(400, 'Code de vérification invalide ou expiré');
				user.email = change.email;
				return { message: 'Adresse email modifiée' };
			}
			const entry = takeCode('verification', code);
			const user = entry ? db.userByEmail(entry.email) : null;
			if (!user) throw new HttpError(400, 'Code de vérification invalide ou expiré');
			user.disabled = false;
			// The web client is signed in by the verification; other clients sign in afterwards.
			if (headers['x-client-source'] === 'web') {
				return { access_token: db.issueToken(user.id), token_type: 'bearer' };
			}
			return { message: 'Email vérifié' };
		},
		{ auth: false }
	);

	// A signed-in user asks to move to a new address: the code goes to the
	// new address and the change happens when it comes back.
	api.post('/email-verification/change', ({ user, body }) => {
		requireFields(body, 'email');
		const email = normaliseEmail(body.email);
		if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email))
			throw new HttpError(422, 'Adresse email invalide');
		if (email === normaliseEmail(user.email))
			throw new HttpError(400, 'C\'est déjà votre adresse email');
		if (db.userByEmail(email)) throw new HttpError(400, 'Un compte existe déjà avec cette adresse email');
		for (const entry of outbox()) {
			if (entry.kind === 'email_change' && entry.user_id === user.id) entry.used = true;
		}
		const entry = sendCode('email_change', email, verificationLink);
		entry.user_id = user.id;
		return { message: 'Un code de vérification a été envoyé à votre nouvelle adresse email' };
	});

	api.post(
		'/email-verification/resend',
		({ body }) => {
			requireFields(body, 'email');
			const user = db.userByEmail(body.email);
			if (!user) throw new HttpError(404, 'Aucun compte avec cette adresse email');
			if (!user.disabled) throw new HttpError(400, 'Cette adresse email est déjà vérifiée');
			sendCode('verification', normaliseEmail(user.email), verificationLink);
			return reply(204);
		},
		{ auth: false }
	);

	// Answers the same whether or not the address has an account.
	api.post(
		'/password/reset/request',
		({ body }) => {
			requireFields(body, 'email');
			const user = db.userByEmail(body.email);
			if (user) {
				const email = normaliseEmail(user.email);
				sendCode(
					'password_reset',
					email,
					(code) =>
						`/pwdreset?email=${encodeURIComponent(email)}&checkCode=${encodeURIComponent(code)}`
				);
			}
			return reply(204);
		},
		{ auth: false }
	);

	api.post(
		'/password/reset',
		({ body }) => {
			requireFields(body, 'email', 'code', 'new_password');
			const problem = passwordProblem(body.new_password);
			if (problem) throw new HttpError(422, problem);
			const email = normaliseEmail(body.email);
			const entry = takeCode('password_reset', String(body.code).trim(), email);
			const user = entry ? db.userByEmail(email) : null;
			if (!user) throw new HttpError(400, 'Code de réinitialisation invalide ou expiré');
			user.password = body.new_password;
			// Sessions opened with the old password end.
			for (const [token, userId] of db.tokens) {
				if (userId === user.id) db.tokens.delete(token);
			}
			return reply(204);
		},
		{ auth: false }
	);
}
