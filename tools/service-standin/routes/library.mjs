// Test-only: replaces one user's library (personal folders and transcriptions,
// team memberships) with a given one, so browser tests and benchmarks start
// from a known tree whatever the seed holds.
//
// POST /__control/library {
//   "email"?,                      the user (demo by default)
//   "teams"?: [{ "name", "owner"?, "role"?, "color"?, "logo"? }],
//   "folders"?: [{ "ref", "name", "color"?, "parent"?: ref, "team"?: index, "order"? }],
//   "transcriptions"?: [{ "identifier", "title"?, "folder"?: ref, "team"?: index,
//                         "order"?, "tags"?, "created_at"?, "editable"? }]
// } → { "teams": [{ "id", "identifier" }], "folders": { ref: id } }
import { HttpError } from '../lib/http.mjs';
import { transcription } from '../lib/data.mjs';

export default function register(api) {
	const { db } = api;

	api.control('POST', '/library', ({ body }) => {
		const user = db.userByEmail(body?.email ?? db.settings.demoEmail);
		if (!user) throw new HttpError(404, 'Unknown user');
		const other = db.users.find((u) => u.id !== user.id);

		db.folders = db.folders.filter((f) => !(f.team_id === null && f.user_id === user.id));
		db.transcriptions = db.transcriptions.filter(
			(t) => !(t.team_id === null && t.user_id === user.id)
		);
		db.memberships = db.memberships.filter((m) => m.user_id !== user.id);

		const teams = (body?.teams ?? []).map((spec, i) => {
			const owner = spec.owner ? user : other;
			const team = {
				id: db.newId(),
				identifier: `bibliotheque-${db.nextId}-${i}`,
				name: String(spec.name ?? `Équipe ${i + 1}`),
				description: null,
				color: spec.color ?? 'blue',
				logo: spec.logo ?? 'Users',
				owner_id: owner.id,
				created_at: new Date().toISOString()
			};
			db.teams.push(team);
			db.memberships.push({ team_id: team.id, user_id: owner.id, role: 'admin' });
			if (owner !== user) {
				db.memberships.push({ team_id: team.id, user_id: user.id, role: spec.role ?? 'member' });
			}
			return team;
		});
		const teamId = (index) => {
			if (index === undefined || index === null) return null;
			if (!teams[index]) throw new HttpError(400, `Unknown team index ${index}`);
			return teams[index].id;
		};

		const refs = {};
		for (const spec of body?.folders ?? []) {
			if (spec.ref in refs) throw new HttpError(400, `Folder ref ${spec.ref} used twice`);
			const parentId = spec.parent === undefined || spec.parent === null ? null : refs[spec.parent];
			if (parentId === undefined) throw new HttpError(400, `Unknown parent ${spec.parent}`);
			const id = db.newId();
			refs[spec.ref] = id;
			const team = teamId(spec.team);
			db.folders.push({
				id,
				name: String(spec.name),
				color: spec.color ?? 'slate',
				parent_id: parentId,
				team_id: team,
				user_id: team === null ? user.id : (teams[spec.team].owner_id ?? user.id),
				order: spec.order ?? null
			});
		}

		const taken = new Set(db.transcriptions.map((t) => t.identifier));
		for (const spec of body?.transcriptions ?? []) {
			const identifier = String(spec.identifier ?? '');
			if (!identifier || taken.has(identifier)) {
				throw new HttpError(400, `Transcription identifier "${identifier}" missing or taken`);
			}
			taken.add(identifier);
			const folderId = spec.folder === undefined || spec.folder === null ? null : refs[spec.folder];
			if (folderId === undefined) throw new HttpError(400, `Unknown folder ${spec.folder}`);
			const team = teamId(spec.team);
			const record = transcription(
				identifier,
				spec.title ?? '',
				team === null ? user.id : teams[spec.team].owner_id,
				team,
				folderId,
				spec.order ?? null
			);
			if (Array.isArray(spec.tags)) record.tags = spec.tags;
			if (spec.created_at) record.created_at = spec.created_at;
			if (team !== null) record.editable = spec.editable === true;
			db.transcriptions.push(record);
		}
		return {
			teams: teams.map((t) => ({ id: t.id, identifier: t.identifier })),
			folders: refs
		};
	});
}
