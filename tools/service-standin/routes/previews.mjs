// The previews tree: personal root transcriptions and folders, plus one entry per team.
import { byOrder, preview } from '../lib/data.mjs';

export default function register(api) {
	const { db } = api;

	api.get('/users/me/transcriptions/previews', ({ user, query }) => {
		const answer = {
			root_transcriptions: db.transcriptions
				.filter((t) => t.user_id === user.id && t.team_id === null && t.folder_id === null)
				.sort(byOrder)
				.map(preview),
			folders: db.folderTree((f) => f.team_id === null && f.user_id === user.id)
		};
		if (query.get('include_teams') === 'true') {
			// The team record lists the team's folders without their previews (the
			// entry's own tree has them): a large library is not sent twice.
			// STANDIN_TEAM_FOLDERS=full sends the previews there as well.
			const full = process.env.STANDIN_TEAM_FOLDERS === 'full';
			answer.teams = db.teamsOf(user.id).map((team) => {
				const ofTeam = (f) => f.team_id === team.id;
				const folders = db.folderTree(ofTeam);
				return {
					team: { ...team, folders: full ? folders : db.folderTree(ofTeam, false) },
					role: db.roleIn(team.id, user.id),
					folders,
					root_transcriptions: db.transcriptions
						.filter((t) => t.team_id === team.id && t.folder_id === null)
						.sort(byOrder)
						.map(preview)
				};
			});
		}
		return answer;
	});
}
