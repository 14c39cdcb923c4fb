import { apiRequest } from '$lib/api/client';
import { orderKeyBetween } from '$lib/api/orderKeys';
import { findFolder, sameId } from '$lib/api/folderTree';
import type { Folder, TeamEntry } from '$lib/api/types';

type Id = number | string;

/** Siblings a new folder joins, in the team tree or the personal tree. */
function siblingsFor(
	parentId: Id | null,
	teamId: Id | null,
	personal: Folder[],
	teams: TeamEntry[]
): Folder[] {
	if (teamId !== null && teamId !== undefined) {
		const entry = teams.find((e) => sameId(e.team?.id, teamId));
		if (!entry) return [];
		if (parentId === null || parentId === undefined) return entry.folders ?? [];
		return findFolder(entry.folders, parentId)?.children ?? [];
	}
	if (parentId === null || parentId === undefined) {
		return personal.filter((f) => f.parent_id === null || f.parent_id === undefined);
	}
	return findFolder(personal, parentId)?.children ?? [];
}

export function newFolderOrderKey(
	parentId: Id | null,
	teamId: Id | null,
	personal: Folder[],
	teams: TeamEntry[]
): string {
	try {
		const siblings = [...siblingsFor(parentId, teamId, personal, teams)].sort((a, b) => {
			const x = a.order ?? null;
			const y = b.order ?? null;
			if (x === y) return 0;
			if (x === null) return 1;
			if (y === null) return -1;
			return x < y ? -1 : 1;
		});
		// Unordered folders sort last; the new key goes after the last ordered one,
		// otherwise it would repeat the first key next to existing ones.
		const ordered = siblings.filter((f) => f.order !== null && f.order !== undefined);
		const last = ordered.length > 0 ? (ordered[ordered.length - 1].order ?? null) : null;
		return orderKeyBetween(last, null);
	} catch {
		return orderKeyBetween(null, null);
	}
}

// The previews store loads this list with the rest of the tree and owns the
// refresh: after a change here, its caller refreshes the previews.
class FoldersStore {
	/** Replaced, never changed in place (see the previews store). */
	list = $state.raw<Folder[]>([]);

	/** `teams`: the team trees (previews store), for a key after a team folder's siblings. */
	async createFolder(
		name: string,
		color: string = 'slate',
		parentId: Id | null = null,
		teamId: Id | null = null,
		teams: TeamEntry[] = []
	): Promise<unknown> {
		try {
			const order = newFolderOrderKey(parentId, teamId, this.list, teams);
			return await apiRequest('/api/folder', 'Erreur lors de la création du dossier', {
				method: 'POST',
				body: JSON.stringify({ name, color, parent_id: parentId, team_id: teamId, order })
			});
		} catch (error) {
			console.error('Error creating folder:', error);
			throw error;
		}
	}

	updateFolder(id: Id, changes: Partial<Folder>): Promise<unknown> {
		return apiRequest(
			'/api/folder/' + encodeURIComponent(String(id)),
			'Erreur lors de la mise à jour du dossier',
			{ method: 'PUT', body: JSON.stringify(changes) }
		);
	}

	deleteFolder(id: Id): Promise<unknown> {
		return apiRequest(
			'/api/folder/' + encodeURIComponent(String(id)),
			'Erreur lors de la suppression du dossier',
			{ method: 'DELETE' }
		);
	}

	updateTranscriptionLocation(
		identifier: string,
		folderId: Id | null,
		order: string | null,
		teamId: Id | null = null
	): Promise<unknown> {
		return apiRequest(
			'/transcriptions/reorder',
			"Erreur lors de la mise à jour de l'emplacement de la transcription",
			{
				method: 'PUT',
				body: JSON.stringify({
					team_id: teamId,
					transcriptions: [{ identifier, folder_id: folderId, order }]
				})
			}
		);
	}

	reset(): void {
		this.list = [];
	}
}

export const foldersStore = new FoldersStore();
