// Teams, roles and members. Rights are checked here as the service does:
// anyone signed in creates a team; an administrator renames, describes,
// removes members and deletes; only the owner transfers ownership; the owner
// cannot leave or be removed without handing the team over first. Changes are
// pushed to the members on the realtime socket.
import { HttpError, noContent } from '../lib/http.mjs';
import { publicUser } from '../lib/data.mjs';
import { TEAM_COLORS, TEAM_LOGOS, teamPushes, teamView } from '../lib/teamRules.mjs';

const NAME_MAX = 30;

function memberView(user) {
	const { organization_id: _org, ...member } = publicUser(user);
	void _org;
	return member;
}
const DESCRIPTION_MAX = 300;

export default function register(api) {
	const { db } = api;
	const push = teamPushes(api);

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

	function checkedName(value) {
		const name = String(value ?? '').trim();
		if (!name) throw new HttpError(422, "Le nom de l'équipe est requis");
		if (name.length > NAME_MAX) {
			throw new HttpError(422, "Le nom de l'équipe doit faire moins de 30 caractères");
		}
		return name;
	}

	function checkedDescription(value) {
		if (value === null || value === undefined) return null;
		const description = String(value).trim();
		if (description.length > DESCRIPTION_MAX) {
			throw new HttpError(422, 'La description doit faire moins de 300 caractères');
		}
		return description || null;
	}

	function checkedLook(body, team) {
		const color = body?.color ?? team.color ?? 'blue';
		const logo = body?.logo ?? team.logo ?? 'Users';
		if (!TEAM_COLORS.includes(color)) throw new HttpError(422, 'Couleur inconnue');
		if (!TEAM_LOGOS.includes(logo)) throw new HttpError(422, 'Icône inconnue');
		return { color, logo };
	}

	function create(user, body) {
		if (body?.owner_id !== undefined && String(body.owner_id) !== String(user.id)) {
			throw new HttpError(403, 'Une équipe ne peut être créée que pour soi-même');
		}
		const name = checkedName(body?.name);
		const team = {
			id: db.newId(),
			identifier: slug(name),
			name,
			description: checkedDescription(body?.description),
			...checkedLook(body, {}),
			owner_id: user.id,
			created_at: new Date().toISOString()
		};
		db.teams.push(team);
		db.memberships.push({ team_id: team.id, user_id: user.id, role: 'admin' });
		return teamView(team);
	}

	api.get('/teams', ({ user }) => db.teamsOf(user.id).map(teamView));
	api.post('/team', ({ user, body }) => create(user, body));
	api.post('/teams', ({ user, body }) => create(user, body));

	api.get('/team/members/me', ({ user }) =>
		Object.fromEntries(db.teamsOf(user.id).map((t) => [t.identifier, db.roleIn(t.id, user.id)]))
	);

	api.put('/team/{identifier}', ({ user, params, body }) => {
		const team = teamFor(user, params.identifier);
		requireAdmin(user, team);
		const name = body && 'name' in body ? checkedName(body.name) : team.name;
		const description =
			body && 'description' in body ? checkedDescription(body.description) : team.description;
		const look = checkedLook(body, team);
		Object.assign(team, { name, description, ...look });
		push.teamUpdated(team);
		return teamView(team);
	});

	api.put('/team/{identifier}/owner', ({ user, params, body }) => {
		const team = teamFor(user, params.identifier);
		if (team.owner_id !== user.id) {
			throw new HttpError(403, 'Seul le propriétaire peut transférer la propriété');
		}
		const next = db.users.find((u) => String(u.id) === String(body?.new_owner_id));
		if (!next || db.roleIn(team.id, next.id) === null) {
			throw new HttpError(400, "Le nouveau propriétaire doit être membre de l'équipe");
		}
		if (next.id === user.id) throw new HttpError(400, 'Vous êtes déjà propriétaire');
		team.owner_id = next.id;
		for (const m of db.memberships) {
			if (m.team_id !== team.id) continue;
			if (m.user_id === next.id) m.role = 'admin';
			else if (m.user_id === user.id) m.role = 'member';
		}
		push.membersUpdated(team);
		return teamView(team);
	});

	// Deleting a team removes its folders, transcripts, memberships and invitations.
	api.delete('/team/{identifier}', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		requireAdmin(user, team);
		const audience = db.audience(team.id);
		db.teams = db.teams.filter((t) => t.id !== team.id);
		db.memberships = db.memberships.filter((m) => m.team_id !== team.id);
		for (const i of db.invitations) if (i.team_id === team.id) i.status = 'cancelled';
		db.folders = db.folders.filter((f) => f.team_id !== team.id);
		db.transcriptions = db.transcriptions.filter((t) => t.team_id !== team.id);
		push.teamDeleted(team, audience);
		return noContent();
	});

	api.get('/team/{identifier}/members', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		return db.memberships
			.filter((m) => m.team_id === team.id)
			.map((m) => ({
				...publicUser(db.users.find((u) => u.id === m.user_id)),
				role: m.role
			}))
			.map(({ organization_id: _org, ...member }) => (void _org, member));
	});

	// An administrator names another member administrator, or takes the right back.
	// The owner stays administrator.
	api.put('/team/{identifier}/members/{member}', ({ user, params, body }) => {
		const team = teamFor(user, params.identifier);
		requireAdmin(user, team);
		const memberId = Number(params.member);
		const membership = db.memberships.find((m) => m.team_id === team.id && m.user_id === memberId);
		if (!membership) throw new HttpError(404, 'Membre introuvable');
		if (body?.role !== 'admin' && body?.role !== 'member') {
			throw new HttpError(422, 'Rôle inconnu');
		}
		if (memberId === team.owner_id && body.role !== 'admin') {
			throw new HttpError(403, 'Le propriétaire reste administrateur');
		}
		membership.role = body.role;
		push.membersUpdated(team);
		const member = db.users.find((u) => u.id === memberId);
		return { ...memberView(member), role: membership.role };
	});

	// A member removed by an administrator, or leaving when the id is their own.
	api.delete('/team/{identifier}/members/{member}', ({ user, params }) => {
		const team = teamFor(user, params.identifier);
		const memberId = Number(params.member);
		if (memberId !== user.id) requireAdmin(user, team);
		if (memberId === team.owner_id) {
			throw new HttpError(
				memberId === user.id ? 409 : 403,
				memberId === user.id
					? "Transférez la propriété de l'équipe avant de la quitter"
					: "Le propriétaire ne peut pas être retiré de l'équipe"
			);
		}
		if (db.roleIn(team.id, memberId) === null) throw new HttpError(404, 'Membre introuvable');
		const audience = db.audience(team.id);
		db.memberships = db.memberships.filter(
			(m) => !(m.team_id === team.id && m.user_id === memberId)
		);
		push.membersUpdated(team, audience);
		return noContent();
	});
}
