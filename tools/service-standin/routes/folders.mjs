// Folders, personal (team_id null) or in a team; every change is pushed.
import { HttpError, noContent } from '../lib/http.mjs';
import { publicFolder } from '../lib/data.mjs';

const FIELDS = ['name', 'color', 'parent_id', 'team_id', 'order'];

export default function register(api) {
	const { db } = api;

	function canUse(user, folder) {
		if (folder.team_id === null) return folder.user_id === user.id;
		return db.roleIn(folder.team_id, user.id) !== null;
	}

	function folderFor(user, id) {
		const folder = db.folders.find((f) => String(f.id) === String(id));
		if (!folder || !canUse(user, folder)) throw new HttpError(404, 'Dossier introuvable');
		return folder;
	}

	function checkScope(user, teamId, parentId, self = null) {
		if (teamId !== null && db.roleIn(teamId, user.id) === null) {
			throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
		}
		if (parentId === null) return;
		const parent = folderFor(user, parentId);
		if (parent.team_id !== teamId) throw new HttpError(400, 'Dossier parent invalide');
		// A folder cannot move under itself or one of its descendants.
		for (let p = parent; p; p = db.folders.find((f) => f.id === p.parent_id)) {
			if (self && p.id === self.id) throw new HttpError(400, 'Dossier parent invalide');
		}
	}

	api.get('/folders', ({ user, query }) =>
		db.folderTree(
			(f) => f.team_id === null && f.user_id === user.id,
			query.get('include_transcriptions') === 'true'
		)
	);

	api.post('/folder', ({ user, body }) => {
		const name = String(body?.name ?? '').trim();
		if (!name) throw new HttpError(422, 'Le nom du dossier est requis');
		const teamId = body.team_id ?? null;
		const parentId = body.parent_id ?? null;
		checkScope(user, teamId, parentId);
		const folder = {
			id: db.newId(),
			name,
			color: body.color || 'slate',
			parent_id: parentId,
			team_id: teamId,
			user_id: user.id,
			order: body.order ?? null
		};
		db.folders.push(folder);
		api.push(db.audience(teamId, user.id), 'FOLDER_CREATED', publicFolder(folder));
		return publicFolder(folder);
	});

	api.put('/folder/{id}', ({ user, params, body }) => {
		const folder = folderFor(user, params.id);
		const changes = {};
		for (const field of FIELDS) if (body && field in body) changes[field] = body[field];
		if ('team_id' in changes && changes.team_id !== folder.team_id) {
			throw new HttpError(400, "Un dossier ne change pas d'équipe");
		}
		if ('parent_id' in changes) checkScope(user, folder.team_id, changes.parent_id, folder);
		if ('name' in changes && !String(changes.name ?? '').trim()) {
			throw new HttpError(422, 'Le nom du dossier est requis');
		}
		Object.assign(folder, changes);
		api.push(db.audience(folder.team_id, folder.user_id), 'FOLDER_UPDATED', {
			id: folder.id,
			team_id: folder.team_id,
			...changes
		});
		return publicFolder(folder);
	});

	api.delete('/folder/{id}', ({ user, params }) => {
		const folder = folderFor(user, params.id);
		const doomed = new Set([folder.id]);
		let grew = true;
		while (grew) {
			grew = false;
			for (const f of db.folders) {
				if (!doomed.has(f.id) && doomed.has(f.parent_id)) {
					doomed.add(f.id);
					grew = true;
				}
			}
		}
		// The folder goes with everything in it, as the confirmation says.
		db.folders = db.folders.filter((f) => !doomed.has(f.id));
		db.transcriptions = db.transcriptions.filter((t) => !doomed.has(t.folder_id));
		api.push(db.audience(folder.team_id, folder.user_id), 'FOLDER_DELETED', {
			id: folder.id,
			team_id: folder.team_id
		});
		return noContent();
	});
}
