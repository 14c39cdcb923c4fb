// Team invitations: those a user received (accept, refuse), and those a team's
// administrators send and cancel. An invitation is answered once: a refused,
// cancelled or accepted one cannot be answered again. An address without an
// account gets an e-mail (listed under "mail" in the control state) with a
// single-use code; the invitation waits for an account with that address.
import { randomInt } from 'node:crypto';
import { HttpError, noContent } from '../lib/http.mjs';
import { teamPushes } from '../lib/teamRules.mjs';

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export default function register(api) {
	const { db } = api;
	const push = teamPushes(api);
	const normalise = (email) =>
		String(email ?? '')
			.trim()
			.toLowerCase();

	function adminTeam(user, identifier) {
		const team = db.teamByIdentifier(identifier);
		if (!team || db.roleIn(team.id, user.id) === null)
			throw new HttpError(404, 'Équipe introuvable');
		if (db.roleIn(team.id, user.id) !== 'admin') {
			throw new HttpError(403, 'Seul un administrateur peut gérer les invitations');
		}
		return team;
	}

	const nameOf = (u) => ({
		first_name: u?.first_name ?? '',
		last_name: u?.last_name ?? ''
	});

	// As the invited user sees it.
	function received(invitation) {
		const team = db.teams.find((t) => t.id === invitation.team_id);
		const owner = db.users.find((u) => u.id === team?.owner_id);
		return {
			id: invitation.id,
			created_at: invitation.created_at,
			team: {
				id: team.id,
				identifier: team.identifier,
				name: team.name,
				color: team.color ?? 'blue',
				logo: team.logo ?? 'Users'
			},
			owner: nameOf(owner)
		};
	}

	// As the team's administrators see it.
	function sent(invitation) {
		return {
			id: invitation.id,
			email: invitation.email,
			...nameOf(db.userByEmail(invitation.email)),
			created_at: invitation.created_at
		};
	}

	const pendingFor = (teamId, email) =>
		db.invitations.find(
			(i) => i.team_id === teamId && i.status === 'pending' && normalise(i.email) === email
		);

	function mailInvitation(team, invitation) {
		if (!Array.isArray(db.mail)) db.mail = [];
		const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
		invitation.code = code;
		const entry = {
			kind: 'team-invitation',
			email: invitation.email,
			team: team.identifier,
			code,
			link: `/register?email=${encodeURIComponent(invitation.email)}&invitation=${code}`,
			at: Date.now(),
			used: false
		};
		db.mail.push(entry);
		if (db.mail.length > 200) db.mail.shift();
		console.log(`stand-in: e-mail to ${invitation.email}: team invitation ${code}`);
	}

	// Once the invitation is answered or cancelled, its e-mailed code is spent.
	function close(invitation, status) {
		invitation.status = status;
		for (const entry of db.mail ?? []) {
			if (entry.kind === 'team-invitation' && entry.code === invitation.code) entry.used = true;
		}
	}

	api.get('/invitations', ({ user }) =>
		db.invitations
			.filter(
				(i) =>
					i.status === 'pending' &&
					normalise(i.email) === normalise(user.email) &&
					db.teams.some((t) => t.id === i.team_id)
			)
			.map(received)
	);

	api.get('/invitations/{team}', ({ user, params }) => {
		const team = adminTeam(user, params.team);
		return db.invitations.filter((i) => i.team_id === team.id && i.status === 'pending').map(sent);
	});

	api.post('/invitation', ({ user, body }) => {
		const team = adminTeam(user, String(body?.team_identifier ?? ''));
		const emails = Array.isArray(body?.user_emails)
			? [...new Set(body.user_emails.map(normalise))]
			: [];
		if (emails.length === 0) throw new HttpError(422, 'Aucune adresse email');
		const invalid = emails.filter((e) => !EMAIL.test(e));
		if (invalid.length > 0) {
			throw new HttpError(422, {
				message: `Adresse invalide : ${invalid.join(', ')}`
			});
		}
		const answer = {
			invitations: [],
			not_found_users: [],
			already_invited_users: [],
			already_a_team_member_users: []
		};
		for (const email of emails) {
			const account = db.userByEmail(email);
			if (account && db.roleIn(team.id, account.id) !== null) {
				answer.already_a_team_member_users.push(email);
				continue;
			}
			if (pendingFor(team.id, email)) {
				answer.already_invited_users.push(email);
				continue;
			}
			const invitation = {
				id: db.newId(),
				team_id: team.id,
				email,
				invited_by: user.id,
				status: 'pending',
				created_at: new Date().toISOString()
			};
			db.invitations.push(invitation);
			if (!account) {
				answer.not_found_users.push(email);
				mailInvitation(team, invitation);
			}
			answer.invitations.push(sent(invitation));
			push.invitationsUpdated(team, email);
		}
		const n = answer.invitations.length;
		answer.message =
			n === 0
				? 'Aucune invitation envoyée'
				: n === 1
					? 'Invitation envoyée avec succès'
					: `${n} invitations envoyées avec succès`;
		return answer;
	});

	// The invitation of this user that can still be answered.
	function openInvitation(user, id) {
		const invitation = db.invitations.find((i) => String(i.id) === String(id));
		if (!invitation || normalise(invitation.email) !== normalise(user.email)) {
			throw new HttpError(404, 'Invitation introuvable');
		}
		const team = db.teams.find((t) => t.id === invitation.team_id);
		if (!team || invitation.status !== 'pending') {
			throw new HttpError(410, "Cette invitation n'est plus valable");
		}
		return { invitation, team };
	}

	api.post('/invitations/{id}/accept', ({ user, params }) => {
		const { invitation, team } = openInvitation(user, params.id);
		close(invitation, 'accepted');
		if (db.roleIn(team.id, user.id) === null) {
			db.memberships.push({
				team_id: team.id,
				user_id: user.id,
				role: 'member'
			});
		}
		push.membersUpdated(team);
		push.invitationsUpdated(team, user.email);
		return { team_identifier: team.identifier };
	});

	api.post('/invitations/{id}/refuse', ({ user, params }) => {
		const { invitation, team } = openInvitation(user, params.id);
		close(invitation, 'refused');
		push.invitationsUpdated(team, user.email);
		return noContent();
	});

	api.delete('/invitations/{id}', ({ user, params }) => {
		const invitation = db.invitations.find((i) => String(i.id) === params.id);
		if (!invitation || invitation.status !== 'pending')
			throw new HttpError(404, 'Invitation introuvable');
		const team = db.teams.find((t) => t.id === invitation.team_id);
		adminTeam(user, team?.identifier ?? '');
		close(invitation, 'cancelled');
		push.invitationsUpdated(team, invitation.email);
		return noContent();
	});
}
