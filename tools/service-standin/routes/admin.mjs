// Service tools for administrators (`is_admin` on the user record only):
// creating an organisation with its owner account. Anyone else is refused
// with 403, as the service does.
import { randomBytes } from 'node:crypto';
import { HttpError, reply } from '../lib/http.mjs';

const SEATS_MAX = 10000;

function requireAdmin(user) {
	if (user.is_admin !== true) throw new HttpError(403, 'Accès réservé aux administrateurs');
}

/** A password that meets the account rules: letters, an upper-case letter and a digit. */
const temporaryPassword = () => `Nv${randomBytes(9).toString('base64url')}7`;

const slug = (name) =>
	name
		.normalize('NFD')
		.replace(/[\u0300-\u036f]/g, '')
		.toLowerCase()
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-|-$/g, '') || 'organisation';

export default function register(api) {
	const { db } = api;

	api.post('/admin/organizations', ({ user, body }) => {
		requireAdmin(user);
		const text = (value) => (typeof value === 'string' && value.trim() ? value.trim() : null);
		const name = text(body?.name);
		const email = text(body?.owner_email)?.toLowerCase() ?? null;
		if (!name || !email) throw new HttpError(422, "Le nom et l'email du propriétaire sont requis.");
		if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email))
			throw new HttpError(422, 'Adresse email invalide');
		if (db.userByEmail(email)) throw new HttpError(400, 'Un compte existe déjà avec cette adresse email');
		const seats = Number(body?.seats_limit);
		if (!Number.isInteger(seats) || seats < 1 || seats > SEATS_MAX)
			throw new HttpError(422, 'Nombre de places invalide');
		const special = text(body?.owner_special_version);
		const password = temporaryPassword();
		const owner = {
			id: db.newId(),
			email,
			password,
			first_name: text(body?.owner_first_name),
			last_name: text(body?.owner_last_name),
			country: text(body?.owner_country),
			banned: false,
			disabled: false,
			special_version: special,
			organization_id: null
		};
		db.users.push(owner);
		let identifier = slug(name);
		while (db.organizations.some((o) => o.identifier === identifier)) identifier += '-2';
		const organization = {
			id: db.newId(),
			identifier,
			name,
			owner_id: owner.id,
			seats_limit: seats,
			members: [
				{
					id: owner.id,
					first_name: owner.first_name,
					last_name: owner.last_name,
					email,
					role: 'admin'
				}
			]
		};
		db.organizations.push(organization);
		owner.organization_id = organization.id;
		return reply(201, {
			id: organization.id,
			identifier,
			name,
			seats_limit: seats,
			owner_email: email,
			temporary_password: password
		});
	});
}
