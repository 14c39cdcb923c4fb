// Sign-in. Registration, e-mail verification and password reset are in
// accounts.mjs.
import { HttpError } from '../lib/http.mjs';

export default function register(api) {
	const { db } = api;

	function signIn({ body }) {
		const user = db.userByEmail(body?.email);
		if (!user || typeof body?.password !== 'string' || body.password !== user.password) {
			throw new HttpError(401, 'Email ou mot de passe incorrect');
		}
		if (user.banned) {
			throw new HttpError(403, { message: 'Votre compte a été suspendu.', banned: true });
		}
		if (user.disabled) {
			throw new HttpError(403, {
				message: "Votre adresse email n'est pas encore vérifiée.",
				disabled: true
			});
		}
		return { access_token: db.issueToken(user.id), token_type: 'bearer' };
	}

	api.post('/login', signIn, { auth: false });
	api.post('/login/app', signIn, { auth: false });
}
