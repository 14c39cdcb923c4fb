// The user's organisation; 404 when the user has none.
import { HttpError, noContent } from '../lib/http.mjs';

export default function register(api) {
	const { db } = api;

	function organizationOf(user) {
		const org = db.organizations.find((o) => o.id === user.organization_id);
		if (!org) throw new HttpError(404, 'Aucune organisation');
		return org;
	}

	function ownOrganization(user, id) {
		const org = organizationOf(user);
		if (String(org.id) !== String(id)) throw new HttpError(404, 'Organisation introuvable');
		return org;
	}

	const view = ({ members: _members, ...org }) => (void _members, org);

	api.get('/organization', ({ user }) => view(organizationOf(user)));

	api.put('/organization/{id}', ({ user, params, body }) => {
		const org = ownOrganization(user, params.id);
		const name = String(body?.name ?? '').trim();
		if (!name) throw new HttpError(422, "Le nom de l'organisation est requis");
		org.name = name;
		return view(org);
	});

	api.delete('/organization/{id}', ({ user, params }) => {
		const org = ownOrganization(user, params.id);
		db.organizations = db.organizations.filter((o) => o !== org);
		for (const u of db.users) if (u.organization_id === org.id) u.organization_id = null;
		return noContent();
	});

	api.get(
		'/organization/{id}/members',
		({ user, params }) => ownOrganization(user, params.id).members
	);

	api.post('/organization/{id}/members', ({ user, params, body }) => {
		const org = ownOrganization(user, params.id);
		const email = String(body?.email ?? '').trim();
		if (!email) throw new HttpError(422, "L'adresse email est requise");
		if (org.members.some((m) => m.email.toLowerCase() === email.toLowerCase())) {
			throw new HttpError(409, 'Ce membre fait déjà partie de l’organisation');
		}
		const member = {
			id: db.newId(),
			first_name: body.first_name ?? '',
			last_name: body.last_name ?? '',
			email,
			role: body.role === 'admin' ? 'admin' : 'member'
		};
		org.members.push(member);
		return member;
	});

	api.delete('/organization/{id}/members/{member}', ({ user, params }) => {
		const org = ownOrganization(user, params.id);
		const before = org.members.length;
		org.members = org.members.filter((m) => String(m.id) !== params.member);
		if (org.members.length === before) throw new HttpError(404, 'Membre introuvable');
		return noContent();
	});
}
