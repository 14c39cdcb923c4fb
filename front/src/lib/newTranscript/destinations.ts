// Where a new transcript goes: a team (or the personal space) and a folder, and
// the order key that puts it after everything already there.
import { orderKeyBetween } from '$lib/api/orderKeys';
import { findFolder, sameId } from '$lib/api/folderTree';
import type { Folder, Team, TeamEntry, TranscriptionPreview } from '$lib/api/types';

type Id = number | string;

export interface FolderOption {
	id: Id;
	name: string;
	color: string;
	depth: number;
}

/** Depth-first, children right after their parent; entries without an id are dropped. */
export function flattenFolders(tree: Folder[] | undefined, depth = 0): FolderOption[] {
	const options: FolderOption[] = [];
	for (const folder of tree ?? []) {
		if (folder?.id === null || folder?.id === undefined || folder.id === '') continue;
		options.push({ id: folder.id, name: folder.name, color: folder.color || 'slate', depth });
		options.push(...flattenFolders(folder.children, depth + 1));
	}
	return options;
}

/** Left padding of a folder option: 0.75 rem plus 1.5 rem per level. */
export function folderIndent(depth: number): string {
	return `${0.75 + 1.5 * depth}rem`;
}

export function teamOptions(entries: TeamEntry[]): Team[] {
	return entries.map((entry) => entry.team).filter((team): team is Team => !!team);
}

export function teamEntry(entries: TeamEntry[], teamId: Id | null): TeamEntry | null {
	if (teamId === null) return null;
	return entries.find((entry) => sameId(entry.team?.id, teamId)) ?? null;
}

/** The selected team's tree, else the personal tree, flattened. */
export function folderOptions(
	entries: TeamEntry[],
	personal: Folder[],
	teamId: Id | null
): FolderOption[] {
	if (teamId === null) return flattenFolders(personal);
	const entry = teamEntry(entries, teamId);
	const tree = (entry?.folders ?? []).filter(
		(folder) =>
			folder.team_id === null || folder.team_id === undefined || sameId(folder.team_id, teamId)
	);
	return flattenFolders(tree);
}

export interface Destination {
	teams: TeamEntry[];
	personalFolders: Folder[];
	personalRoot: TranscriptionPreview[];
	teamId: Id | null;
	folderId: Id | null;
}

/** The transcripts of the destination; null when the selected team is unknown. */
function destinationTranscripts(d: Destination): TranscriptionPreview[] | null {
	if (d.teamId !== null) {
		const entry = teamEntry(d.teams, d.teamId);
		if (!entry) return null;
		if (d.folderId !== null) return findFolder(entry.folders, d.folderId)?.transcriptions ?? [];
		return entry.root_transcriptions ?? [];
	}
	if (d.folderId !== null) return findFolder(d.personalFolders, d.folderId)?.transcriptions ?? [];
	return d.personalRoot;
}

/**
 * The key after the destination's last transcript (greatest "order" in plain
 * text comparison, a missing order counting as ""); the first key when it is
 * empty or on any error; null when the selected team is not in the previews.
 */
export function newTranscriptOrderKey(d: Destination): string | null {
	try {
		const transcripts = destinationTranscripts(d);
		if (transcripts === null) return null;
		if (transcripts.length === 0) return orderKeyBetween(null, null);
		let last = '';
		for (const t of transcripts) {
			const order = t.order ?? '';
			if (order > last) last = order;
		}
		return orderKeyBetween(last, null);
	} catch {
		return orderKeyBetween(null, null);
	}
}
