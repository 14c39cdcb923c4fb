// Team invitations: those a user received, and those a team sent.
import { HttpError, noContent } from '../lib/http.mjs';

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export default function register(api) {
	const { db } = api;

	function view(invitation) {
		const team = db.teams.find((t) => t.id === invitation.team_id);
		return {
			...invitation,
			team_identifier: team?.identifier ?? null,
			team_name: team?.name ?? null
		};
	}

	function adminTeam(user, identifier) {
		const team = db.teamByIdentifier(identifier);
		if (!team || db.roleIn(team.id, user.id) === null)
			throw new HttpError(404, 'Équipe introuvable');
		if (db.roleIn(team.id, user.id) !== 'admin') {
			throw new HttpError(403, 'Seul un administrateur peut gérer les invitations');
		}
		return team;
	}

	api.get('/invitations', ({ user }) =>
		db.invitations
			.filter((i) => i.status === 'pending' && i.email.toLowerCase() === user.email.toLowerCase())
			.map(view)
	);

	api.get('/invitations/{team}', ({ user, params }) => {
		const team = adminTeam(user, params.team);
		return db.invitations.filter((i) => i.team_id === team.id && i.status === 'pending').map(view);
	});

	api.post('/invitation', ({ user, body }) => {
		const team = adminTeam(user, String(body?.team_identifier ?? ''));
		const emails = Array.isArray(body?.user_emails)
			? body.user_emails.map((e) => String(e).trim())
			: [];
		if (emails.length === 0) throw new HttpError(422, 'Aucune adresse email');
		const invalid = emails.filter((e) => !EMAIL.test(e));
		if (invalid.length > 0) {
			throw new HttpError(422, { message: `Adresse invalide : ${invalid.join(', ')}` });
		}
		const created = emails.map((email) => {
			const invitation = {
				id: db.newId(),
				team_id: team.id,
				email,
				invited_by: user.id,
				status: 'pending',
				created_at: new Date().toISOString()
			};
			db.invitations.push(invitation);
			return view(invitation);
		});
		return { invitations: created };
	});

	api.delete('/invitations/{id}', ({ user, params }) => {
		const invitation = db.invitations.find((i) => String(i.id) === params.id);
		if (!invitation) throw new HttpError(404, 'Invitation introuvable');
		const team = db.teams.find((t) => t.id === invitation.team_id);
		adminTeam(user, team?.identifier ?? '');
		db.invitations = db.invitations.filter((i) => i !== invitation);
		return noContent();
	});
}
