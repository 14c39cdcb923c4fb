// Builds the library tree from the stores' records: personal folders and root
// transcripts, then one root per team with that team's folders and transcripts.
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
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
const NONE: ReadonlySet<string> = new Set();
// Shared by every transcript without children or tags: a library of thousands
// is built on its first draw, and each object fewer there is time saved.
const NO_NODES = Object.freeze([]) as unknown as TreeNode[];
const NO_TAGS = Object.freeze([]) as unknown as TranscriptTag[];

export interface TreeSources {
	folders: Folder[];
	transcriptions: TranscriptionPreview[];
	teams: TeamEntry[];
	userId: ServiceId | null | undefined;
	expanded?: ReadonlySet<string>;
	selected?: ReadonlySet<string>;
}

interface Scope {
	/** Node id prefix: "u" or "team-{id}". */
	prefix: string;
	teamId: ServiceId | null;
	ownerType: OwnerType;
	expanded: ReadonlySet<string>;
	selected: ReadonlySet<string>;
	/** Node ids already built: a record listed twice (a pushed change racing a reload) is drawn once. */
	seen: Set<string>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const orderOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const idOrNull = (value: unknown): ServiceId | null =>
	typeof value === 'number' || (typeof value === 'string' && value !== '') ? value : null;

export const teamRootId = (teamId: ServiceId) => `team-${teamId}`;

function tagsOf(preview: TranscriptionPreview): TranscriptTag[] {
	if (!Array.isArray(preview.tags) || preview.tags.length === 0) return NO_TAGS;
	return preview.tags.filter((t): t is TranscriptTag => typeof t === 'object' && t !== null);
}

function fileNode(
	id: string,
	preview: TranscriptionPreview,
	scope: Scope,
	parent: string | null,
	folderId: ServiceId | null
): FileNode {
	return {
		id,
		name: text(preview.title).trim() ? text(preview.title) : UNTITLED,
		type: 'file',
		children: NO_NODES,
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

function folderNode(id: string, folder: Folder, scope: Scope, parent: string | null): FolderNode {
	const parentFolderId = idOrNull(folder.parent_id);
	const children: TreeNode[] = [];
	addFolders(children, folder.children, scope, id);
	addFiles(children, folder.transcriptions, scope, id, folder.id);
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

function addFolders(
	out: TreeNode[],
	folders: Folder[] | undefined,
	scope: Scope,
	parent: string | null
) {
	for (const folder of folders ?? []) {
		const id = `${scope.prefix}-f-${folder.id}`;
		if (scope.seen.has(id)) continue;
		scope.seen.add(id);
		out.push(folderNode(id, folder, scope, parent));
	}
}

function addFiles(
	out: TreeNode[],
	previews: TranscriptionPreview[] | undefined,
	scope: Scope,
	parent: string | null,
	folderId: ServiceId | null
) {
	for (const preview of previews ?? []) {
		const id = `${scope.prefix}-t-${preview.identifier}`;
		if (scope.seen.has(id)) continue;
		scope.seen.add(id);
		out.push(fileNode(id, preview, scope, parent, folderId));
	}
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
		expanded: sources.expanded ?? NONE,
		selected: sources.selected ?? NONE,
		seen: new Set()
	};
	const children: TreeNode[] = [];
	addFolders(children, entry.folders, scope, id);
	addFiles(children, entry.root_transcriptions, scope, id, null);
	return {
		id,
		name: text(team.name),
		type: 'folder',
		children: sortLevel(children),
		parent: null,
		parent_id: null,
		order: 'team-' + String(position).padStart(4, '0'),
		expanded: (sources.expanded ?? NONE).has(id),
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
		expanded: sources.expanded ?? NONE,
		selected: sources.selected ?? NONE,
		seen: new Set()
	};
	const personal: TreeNode[] = [];
	addFolders(
		personal,
		sources.folders.filter((f) => idOrNull(f.parent_id) === null),
		scope,
		null
	);
	addFiles(personal, sources.transcriptions, scope, null, null);
	const seenTeams = new Set<string>();
	const teams = sources.teams
		.filter((entry) => entry && entry.team)
		.filter(
			(entry) => !seenTeams.has(String(entry.team.id)) && !!seenTeams.add(String(entry.team.id))
		)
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
