// Builds the library tree from the stores' records: personal folders and root
// transcripts, then one root per team with that team's folders and transcripts.
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/types';
import { sortLevel } from './order';
import type {
	FileNode,
	FolderNode,
	OwnerType,
	ServiceId,
	TeamRootNode,
	TranscriptTag,
	TreeNode
} from './types';

export const UNTITLED = 'Sans titre';
export const DEFAULT_FOLDER_COLOR = 'slate';
const DEFAULT_TEAM_COLOR = 'blue';
const DEFAULT_TEAM_LOGO = 'Users';

export interface TreeSources {
	folders: Folder[];
	transcriptions: TranscriptionPreview[];
	teams: TeamEntry[];
	userId: ServiceId | null | undefined;
	expanded: ReadonlySet<string>;
	selected?: ReadonlySet<string>;
}

interface Scope {
	/** Node id prefix: "u" or "team-{id}". */
	prefix: string;
	teamId: ServiceId | null;
	ownerType: OwnerType;
	expanded: ReadonlySet<string>;
	selected: ReadonlySet<string>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const orderOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const idOrNull = (value: unknown): ServiceId | null =>
	typeof value === 'number' || (typeof value === 'string' && value !== '') ? value : null;

export const folderNodeId = (teamId: ServiceId | null, folderId: ServiceId) =>
	(teamId === null ? 'u' : `team-${teamId}`) + `-f-${folderId}`;
export const fileNodeId = (teamId: ServiceId | null, identifier: string) =>
	(teamId === null ? 'u' : `team-${teamId}`) + `-t-${identifier}`;
export const teamRootId = (teamId: ServiceId) => `team-${teamId}`;

function tagsOf(preview: TranscriptionPreview): TranscriptTag[] {
	if (!Array.isArray(preview.tags)) return [];
	return preview.tags.filter((t): t is TranscriptTag => typeof t === 'object' && t !== null);
}

function fileNode(
	preview: TranscriptionPreview,
	scope: Scope,
	parent: string | null,
	folderId: ServiceId | null
): FileNode {
	const id = `${scope.prefix}-t-${preview.identifier}`;
	return {
		id,
		name: text(preview.title).trim() ? text(preview.title) : UNTITLED,
		type: 'file',
		children: [],
		parent,
		parent_id: folderId,
		order: orderOf(preview.order),
		expanded: false,
		selected: scope.selected.has(id),
		metadata: {
			identifier: preview.identifier,
			tags: tagsOf(preview),
			createdAt: typeof preview.created_at === 'string' ? preview.created_at : null,
			preview,
			folderId,
			editable: preview.editable === true,
			teamId: scope.teamId,
			ownerType: scope.ownerType
		}
	};
}

function folderNode(folder: Folder, scope: Scope, parent: string | null): FolderNode {
	const id = `${scope.prefix}-f-${folder.id}`;
	const parentFolderId = idOrNull(folder.parent_id);
	const children: TreeNode[] = [];
	for (const sub of folder.children ?? []) children.push(folderNode(sub, scope, id));
	for (const t of folder.transcriptions ?? []) children.push(fileNode(t, scope, id, folder.id));
	return {
		id,
		name: text(folder.name),
		type: 'folder',
		children: sortLevel(children),
		parent,
		parent_id: parentFolderId,
		order: orderOf(folder.order),
		expanded: scope.expanded.has(id),
		selected: false,
		metadata: {
			color: text(folder.color) || DEFAULT_FOLDER_COLOR,
			folderId: folder.id,
			parentFolderId,
			teamId: scope.teamId,
			ownerType: scope.ownerType,
			isTeamRoot: false
		}
	};
}

function teamRoot(
	entry: TeamEntry,
	position: number,
	userId: ServiceId | null | undefined,
	sources: TreeSources
): TeamRootNode {
	const team = entry.team;
	const id = teamRootId(team.id);
	const scope: Scope = {
		prefix: id,
		teamId: team.id,
		ownerType: 'team',
		expanded: sources.expanded,
		selected: sources.selected ?? new Set()
	};
	const children: TreeNode[] = [];
	for (const folder of entry.folders ?? []) children.push(folderNode(folder, scope, id));
	for (const t of entry.root_transcriptions ?? []) children.push(fileNode(t, scope, id, null));
	return {
		id,
		name: text(team.name),
		type: 'folder',
		children: sortLevel(children),
		parent: null,
		parent_id: null,
		order: 'team-' + String(position).padStart(4, '0'),
		expanded: sources.expanded.has(id),
		selected: false,
		metadata: {
			color: text(team.color) || DEFAULT_TEAM_COLOR,
			logo: text(team.logo) || DEFAULT_TEAM_LOGO,
			teamId: team.id,
			teamIdentifier: text(team.identifier),
			ownerType: 'team',
			isTeamRoot: true,
			isOwner:
				userId !== null &&
				userId !== undefined &&
				team.owner_id !== undefined &&
				String(team.owner_id) === String(userId)
		}
	};
}

export interface LibraryTree {
	/** Team roots, in the order of the teams list. */
	teams: TeamRootNode[];
	/** Personal top-level folders and transcripts, sorted. */
	personal: TreeNode[];
}

export function buildTree(sources: TreeSources): LibraryTree {
	const scope: Scope = {
		prefix: 'u',
		teamId: null,
		ownerType: 'personal',
		expanded: sources.expanded,
		selected: sources.selected ?? new Set()
	};
	const personal: TreeNode[] = [];
	for (const folder of sources.folders) {
		if (idOrNull(folder.parent_id) !== null) continue;
		personal.push(folderNode(folder, scope, null));
	}
	for (const t of sources.transcriptions) personal.push(fileNode(t, scope, null, null));
	const teams = sources.teams
		.filter((entry) => entry && entry.team)
		.map((entry, i) => teamRoot(entry, i, sources.userId, sources));
	return { teams: sortLevel(teams) as TeamRootNode[], personal: sortLevel(personal) };
}

/** Every node of the tree, depth first in tree order. */
export function* walk(nodes: readonly TreeNode[]): Generator<TreeNode> {
	for (const node of nodes) {
		yield node;
		yield* walk(node.children);
	}
}

export const allNodes = (tree: LibraryTree): TreeNode[] => [
	...walk(tree.teams),
	...walk(tree.personal)
];
