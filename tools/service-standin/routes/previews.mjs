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
			answer.teams = db.teamsOf(user.id).map((team) => {
				const folders = db.folderTree((f) => f.team_id === team.id);
				return {
					team: { ...team, folders },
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
