// Teams, roles and members.
import { HttpError, noContent } from '../lib/http.mjs';
import { publicUser } from '../lib/data.mjs';

export default function register(api) {
	const { db } = api;

	function teamFor(user, identifier) {
		const team = db.teamByIdentifier(identifier);
		if (!team || db.roleIn(team.id, user.id) === null)
			throw new HttpError(404, 'Équipe introuvable');
		return team;
	}

	function requireAdmin(user, team) {
		if (db.roleIn(team.id, user.id) !== 'admin') {
			throw new HttpError(403, 'Seul un administrateur peut faire cela');
		}
	}

	function slug(name) {
		const base =
			name
				.normalize('NFD')
				.replace(/[\u0300-\u036f]/g, '')
				.toLowerCase()
				.replace(/[^a-z0-9]+/g, '-')
				.replace(/^-|-$/g, '') || 'equipe';
		let candidate = base;
		for (let n = 2; db.teams.some((t) => t.identifier === candidate); n++)
			candidate = `${base}-${n}`;
		return candidate;
	}

	api.get('/teams', ({ user }) => db.teamsOf(user.id));

	api.post('/teams', ({ user, body }) => {
		const name = String(body?.name ?? '').trim();
		if (!name) throw new HttpError(422, "Le nom de l'équipe est requis");
		const team = {
			id: db.newId(),
			identifier: slug(name),
			name,
			description: body.description ?? null,
			owner_id: user.id,
			created_at: new Date().toISOString()
		};
		db.teams.push(team);
		db.memberships.push({ team_id: team.id, user_id: user.id, role: 'admin' });
		return team;
	});

	api.get('/team/members/me', ({ user }) =>
		Object.fromEntries(db.teamsOf(user.id).map((t) => [t.identifier, db.roleIn(t.id, user.id)]))
	);

	api.put('/team/{identifier}', ({ user, params, body }) => {
		const team = teamFor(user, params.identifier);
		requireAdmin(user, team);
		if (body && 'name' in body) {
			const name = String(body.name ?? '').trim();
			if (!name) throw new HttpError(422, "Le nom de l'équipe est requis");
			team.name = name;
		}
		if (body && 'description' in body) team.description = body.description ?? null;
		return team;
	});

	api.put('/team/{identifier}/owner', ({ user, params, body }) => {
		const team = teamFor(user, params.identifier);
		if (team.owner_id !== user.id) throw new HttpError(403, 'Seul le propriétaire peut transférer');
		const next = db.users.find((u) => String(u.id) === String(body?.new_owner_id));
		if (!next || db.roleIn(team.id, next.id) === null) {
			throw new HttpError(400, "Le nouveau propriétaire doit être membre de l'équipe");
		}
		team.owner_id = next.id;
		for (const m of db.memberships) {
			if (m.team_id !== team.id) continue;
			if (m.user_id === next.id) m.role = 'admin';
			else if (m.user_id === user.id) m.role = 'member';
		}
		return team;
	});

	api.delete('/team/{identifier}', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		if (team.owner_id !== user.id) throw new HttpError(403, 'Seul le propriétaire peut supprimer');
		db.teams = db.teams.filter((t) => t.id !== team.id);
		db.memberships = db.memberships.filter((m) => m.team_id !== team.id);
		db.invitations = db.invitations.filter((i) => i.team_id !== team.id);
		db.folders = db.folders.filter((f) => f.team_id !== team.id);
		db.transcriptions = db.transcriptions.filter((t) => t.team_id !== team.id);
		return noContent();
	});

	api.get('/team/{identifier}/members', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		return db.memberships
			.filter((m) => m.team_id === team.id)
			.map((m) => ({ ...publicUser(db.users.find((u) => u.id === m.user_id)), role: m.role }));
	});

	api.delete('/team/{identifier}/members/{member}', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		const memberId = Number(params.member);
		if (memberId !== user.id) requireAdmin(user, team);
		if (memberId === team.owner_id) {
			throw new HttpError(400, "Le propriétaire ne peut pas quitter l'équipe");
		}
		const before = db.memberships.length;
		db.memberships = db.memberships.filter(
			(m) => !(m.team_id === team.id && m.user_id === memberId)
		);
		if (db.memberships.length === before) throw new HttpError(404, 'Membre introuvable');
		return noContent();
	});
}
