// Applies a confirmed change to the records in the previews and folders
// stores, so the tree (built from them) shows it without a reload.
import { foldersStore } from '$lib/stores/folders.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { detachFolder, findFolder, sameId } from '$lib/api/folderTree';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import type { ServiceId } from './types';

export interface Place {
	teamId: ServiceId | null;
	folderId: ServiceId | null;
}

function teamEntry(teamId: ServiceId): TeamEntry | undefined {
	return previewsStore.teams.find((entry) => sameId(entry.team?.id, teamId));
}

// The stores hold plain lists: an edit made in place is announced by replacing the outer list.
function touch(teamId: ServiceId | null): void {
	if (teamId !== null) {
		previewsStore.teams = [...previewsStore.teams];
		return;
	}
	previewsStore.transcriptions = [...previewsStore.transcriptions];
	foldersStore.list = [...foldersStore.list];
}

function folderRoots(teamId: ServiceId | null): Folder[] | null {
	if (teamId === null) return foldersStore.list;
	return teamEntry(teamId)?.folders ?? null;
}

function findFolderIn(teamId: ServiceId | null, folderId: ServiceId): Folder | null {
	return findFolder(folderRoots(teamId) ?? [], folderId);
}

/** The list holding the transcripts of a place, created when a folder has none yet. */
function transcriptList(place: Place): TranscriptionPreview[] | null {
	if (place.folderId === null) {
		if (place.teamId === null) return previewsStore.transcriptions;
		const entry = teamEntry(place.teamId);
		if (!entry) return null;
		entry.root_transcriptions ??= [];
		return entry.root_transcriptions;
	}
	const folder = findFolderIn(place.teamId, place.folderId);
	if (!folder) return null;
	folder.transcriptions ??= [];
	return folder.transcriptions;
}

export function placeTranscript(identifier: string, from: Place, to: Place, order: string): void {
	const source = transcriptList(from);
	const index = source?.findIndex((t) => t.identifier === identifier) ?? -1;
	if (!source || index === -1) return;
	const record = source[index];
	record.order = order;
	if (from.teamId !== to.teamId || from.folderId !== to.folderId) {
		const target = transcriptList(to);
		if (!target) return;
		source.splice(index, 1);
		record.folder_id = to.folderId;
		record.team_id = to.teamId;
		// A pushed change may have put it there already.
		const there = target.findIndex((t) => t.identifier === identifier);
		if (there !== -1) target.splice(there, 1);
		target.push(record);
	}
	touch(from.teamId);
	touch(to.teamId);
}

export function placeFolder(
	folderId: ServiceId,
	teamId: ServiceId | null,
	parentId: ServiceId | null,
	order: string
): void {
	const roots = folderRoots(teamId);
	const folder = roots && findFolder(roots, folderId);
	if (!roots || !folder) return;
	folder.order = order;
	if (!sameOptional(folder.parent_id ?? null, parentId)) {
		const parent = parentId === null ? null : findFolder(roots, parentId);
		if (parentId !== null && !parent) return;
		const moved = detachFolder(roots, folderId) ?? folder;
		moved.parent_id = parentId;
		if (parent) (parent.children ??= []).push(moved);
		else roots.push(moved);
	}
	touch(teamId);
}

export function updateFolderFields(
	folderId: ServiceId,
	teamId: ServiceId | null,
	fields: Partial<Folder>
): void {
	const folder = findFolderIn(teamId, folderId);
	if (!folder) return;
	Object.assign(folder, fields);
	touch(teamId);
}

function sameOptional(a: ServiceId | null, b: ServiceId | null): boolean {
	return a === null || b === null ? a === b : sameId(a, b);
}
