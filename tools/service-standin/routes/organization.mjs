// The user's organisation; 404 when the user has none. Its members read it;
// only its owner renames it, adds or removes members (within the seats) and
// deletes it. The organisation is addressed by its identifier (its id works too).
import { HttpError, noContent } from '../lib/http.mjs';

const NAME_MAX = 30;

export default function register(api) {
	const { db } = api;

	function organizationOf(user) {
		const org = db.organizations.find((o) => o.id === user.organization_id);
		if (!org) throw new HttpError(404, 'Aucune organisation');
		return org;
	}

	function ownOrganization(user, key) {
		const org = organizationOf(user);
		if (String(org.identifier) !== String(key) && String(org.id) !== String(key)) {
			throw new HttpError(404, 'Organisation introuvable');
		}
		return org;
	}

	function ownedOrganization(user, key) {
		const org = ownOrganization(user, key);
		if (org.owner_id !== user.id) {
			throw new HttpError(403, "Seul le propriétaire peut gérer l'organisation");
		}
		return org;
	}

	const view = ({ members: _members, ...org }) => (void _members, org);

	api.get('/organization', ({ user }) => view(organizationOf(user)));

	api.put('/organization/{id}', ({ user, params, body }) => {
		const org = ownedOrganization(user, params.id);
		const name = String(body?.name ?? '').trim();
		if (!name) throw new HttpError(422, 'Le nom ne peut pas être vide');
		if (name.length > NAME_MAX) {
			throw new HttpError(422, "Le nom de l'organisation doit faire moins de 30 caractères");
		}
		org.name = name;
		return view(org);
	});

	api.delete('/organization/{id}', ({ user, params }) => {
		const org = ownedOrganization(user, params.id);
		db.organizations = db.organizations.filter((o) => o !== org);
		for (const u of db.users) if (u.organization_id === org.id) u.organization_id = null;
		return noContent();
	});

	api.get(
		'/organization/{id}/members',
		({ user, params }) => ownOrganization(user, params.id).members
	);

	// An address with an account joins with that account; any other gets a member record.
	api.post('/organization/{id}/members', ({ user, params, body }) => {
		const org = ownedOrganization(user, params.id);
		const email = String(body?.email ?? '')
			.trim()
			.toLowerCase();
		const firstName = String(body?.first_name ?? '').trim();
		const lastName = String(body?.last_name ?? '').trim();
		if (!email || !firstName || !lastName) throw new HttpError(422, 'Tous les champs sont requis');
		if (!email.includes('@')) throw new HttpError(422, 'Adresse email invalide');
		if (org.members.some((m) => m.email.toLowerCase() === email)) {
			throw new HttpError(409, "Ce membre fait déjà partie de l'organisation");
		}
		if (org.members.length >= (org.seats_limit ?? Infinity)) {
			throw new HttpError(409, "L'organisation a atteint son nombre maximal de membres");
		}
		const account = db.userByEmail(email);
		if (account?.organization_id && account.organization_id !== org.id) {
			throw new HttpError(409, 'Cet utilisateur appartient déjà à une autre organisation');
		}
		if (account) account.organization_id = org.id;
		const member = {
			id: account?.id ?? db.newId(),
			first_name: firstName,
			last_name: lastName,
			email,
			role: 'member'
		};
		org.members.push(member);
		return member;
	});

	api.delete('/organization/{id}/members/{member}', ({ user, params }) => {
		const org = ownedOrganization(user, params.id);
		if (String(org.owner_id) === params.member) {
			throw new HttpError(403, 'Le propriétaire ne peut pas être supprimé');
		}
		const member = org.members.find((m) => String(m.id) === params.member);
		if (!member) throw new HttpError(404, 'Membre introuvable');
		org.members = org.members.filter((m) => m !== member);
		const account = db.users.find((u) => u.id === member.id && u.organization_id === org.id);
		if (account) account.organization_id = null;
		return noContent();
	});
}
