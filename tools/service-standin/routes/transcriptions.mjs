// Placing and copying transcriptions.
import { HttpError } from '../lib/http.mjs';
import { preview } from '../lib/data.mjs';

export default function register(api) {
	const { db } = api;

	function canUse(user, t) {
		if (t.team_id === null) return t.user_id === user.id;
		return db.roleIn(t.team_id, user.id) !== null;
	}

	function transcriptionFor(user, identifier) {
		const t = db.transcriptions.find((x) => x.identifier === identifier);
		if (!t || !canUse(user, t)) throw new HttpError(404, 'Transcription introuvable');
		return t;
	}

	function checkFolder(user, folderId, teamId) {
		if (folderId === null || folderId === undefined) return;
		const folder = db.folders.find((f) => String(f.id) === String(folderId));
		const usable =
			folder &&
			(folder.team_id === null ? folder.user_id === user.id : db.roleIn(folder.team_id, user.id));
		if (!usable || folder.team_id !== teamId) throw new HttpError(400, 'Dossier invalide');
	}

	api.put('/transcriptions/reorder', ({ user, body }) => {
		const items = Array.isArray(body?.transcriptions) ? body.transcriptions : null;
		if (!items) throw new HttpError(422, 'Liste de transcriptions attendue');
		const teamId = body.team_id ?? null;
		const changed = [];
		for (const item of items) {
			const t = transcriptionFor(user, item?.identifier);
			if (t.team_id !== teamId)
				throw new HttpError(400, "La transcription n'est pas dans cette équipe");
			const folderId = item.folder_id ?? null;
			checkFolder(user, folderId, teamId);
			t.folder_id = folderId;
			t.order = item.order ?? t.order;
			changed.push(t);
		}
		for (const t of changed) {
			api.push(db.audience(t.team_id, t.user_id), 'TRANSCRIPTION_UPDATED', {
				identifier: t.identifier,
				team_id: t.team_id,
				folder_id: t.folder_id,
				order: t.order
			});
		}
		return { updated: changed.length };
	});

	api.post('/transcription/{identifier}/copy', ({ user, params, body }) => {
		const source = transcriptionFor(user, params.identifier);
		const teamId = body?.team_id ?? null;
		if (teamId !== null && db.roleIn(teamId, user.id) === null) {
			throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
		}
		const folderId = body?.folder_id ?? null;
		checkFolder(user, folderId, teamId);
		const copy = {
			...source,
			identifier: `${source.identifier}-copie-${db.newId()}`,
			user_id: user.id,
			team_id: teamId,
			folder_id: folderId,
			order: body?.order ?? null,
			tags: [...(source.tags ?? [])],
			created_at: new Date().toISOString()
		};
		db.transcriptions.push(copy);
		api.push(db.audience(teamId, user.id), 'TRANSCRIPTION_CREATED', preview(copy));
		return preview(copy);
	});
}
