// What the team routes share: the stored icon and colour names, the record as
// it is sent, and the realtime messages that tell members something changed.

export const TEAM_COLORS = [
	'blue',
	'gray',
	'red',
	'orange',
	'amber',
	'yellow',
	'lime',
	'green',
	'emerald',
	'teal',
	'cyan',
	'sky',
	'indigo',
	'violet',
	'purple',
	'fuchsia',
	'pink',
	'rose'
];

export const TEAM_LOGOS = [
	'Users',
	'Building',
	'Briefcase',
	'Target',
	'Lightbulb',
	'Rocket',
	'Heart',
	'Star',
	'Zap',
	'Shield',
	'Coffee',
	'Gamepad2',
	'Camera',
	'Globe',
	'Home',
	'Settings',
	'Mail',
	'Phone',
	'Calendar',
	'Clock',
	'Award',
	'Flag',
	'Gift',
	'Music',
	'Palette',
	'Code',
	'Database',
	'Cpu'
];

export const teamView = (team) => ({ ...team });

/**
 * Realtime messages of the team routes:
 * TEAM_UPDATED {team}, TEAM_DELETED {id, identifier},
 * TEAM_MEMBERS_UPDATED {team_id, identifier}, INVITATIONS_UPDATED {team_id, identifier}.
 */
export function teamPushes(api) {
	const { db } = api;
	const admins = (team) =>
		db.memberships.filter((m) => m.team_id === team.id && m.role === 'admin').map((m) => m.user_id);
	const union = (...lists) => [...new Set(lists.flat())];
	const ref = (team) => ({ team_id: team.id, identifier: team.identifier });
	return {
		teamUpdated: (team) => api.push(db.audience(team.id), 'TEAM_UPDATED', teamView(team)),
		teamDeleted: (team, audience) =>
			api.push(audience, 'TEAM_DELETED', {
				id: team.id,
				identifier: team.identifier
			}),
		/** `before`: the members before the change, so that someone removed hears it too. */
		membersUpdated: (team, before = []) =>
			api.push(union(before, db.audience(team.id)), 'TEAM_MEMBERS_UPDATED', ref(team)),
		/** To the team's administrators and to the invited account, when there is one. */
		invitationsUpdated: (team, email) => {
			const invitee = db.userByEmail(email);
			api.push(union(admins(team), invitee ? [invitee.id] : []), 'INVITATIONS_UPDATED', ref(team));
		}
	};
}
