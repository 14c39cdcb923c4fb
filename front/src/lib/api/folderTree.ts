// Walking folder trees: sub-folders sit in "children", previews in "transcriptions".
import type { Folder, TranscriptionPreview } from '$lib/api/types';

type Id = number | string | null | undefined;

export function sameId(a: Id, b: Id): boolean {
	if (a === null || a === undefined || b === null || b === undefined) return false;
	return String(a) === String(b);
}

export function findFolder(folders: Folder[] | undefined, id: Id): Folder | null {
	for (const folder of folders ?? []) {
		if (sameId(folder.id, id)) return folder;
		const found = findFolder(folder.children, id);
		if (found) return found;
	}
	return null;
}

/** Removes the folder wherever it is; returns it, or null when absent. */
export function detachFolder(folders: Folder[] | undefined, id: Id): Folder | null {
	if (!folders) return null;
	const index = folders.findIndex((f) => sameId(f.id, id));
	if (index !== -1) return folders.splice(index, 1)[0];
	for (const folder of folders) {
		const found = detachFolder(folder.children, id);
		if (found) return found;
	}
	return null;
}

/** Finds a preview in the folders at any depth. */
export function findPreviewInFolders(
	folders: Folder[] | undefined,
	identifier: string
): TranscriptionPreview | null {
	for (const folder of folders ?? []) {
		const hit = (folder.transcriptions ?? []).find((t) => t.identifier === identifier);
		if (hit) return hit;
		const deeper = findPreviewInFolders(folder.children, identifier);
		if (deeper) return deeper;
	}
	return null;
}

/** Removes every copy of the preview from the folders; true when one was found. */
export function removePreviewFromFolders(
	folders: Folder[] | undefined,
	identifier: string
): boolean {
	let removed = false;
	for (const folder of folders ?? []) {
		if (folder.transcriptions) {
			const before = folder.transcriptions.length;
			folder.transcriptions = folder.transcriptions.filter((t) => t.identifier !== identifier);
			if (folder.transcriptions.length !== before) removed = true;
		}
		if (removePreviewFromFolders(folder.children, identifier)) removed = true;
	}
	return removed;
}

/** Removes the first copy found (a depth-first walk); true when one was found. */
export function removeFirstPreviewFromFolders(
	folders: Folder[] | undefined,
	identifier: string
): boolean {
	for (const folder of folders ?? []) {
		const index = (folder.transcriptions ?? []).findIndex((t) => t.identifier === identifier);
		if (index !== -1) {
			folder.transcriptions!.splice(index, 1);
			return true;
		}
		if (removeFirstPreviewFromFolders(folder.children, identifier)) return true;
	}
	return false;
}
