// Nodes of the library tree, built on the client from the previews, folders
// and teams stores.
import type { TranscriptionPreview } from '$lib/api/types';

export type ServiceId = number | string;
export type OwnerType = 'personal' | 'team';

export interface FolderMetadata {
	color: string;
	folderId: ServiceId;
	parentFolderId: ServiceId | null;
	teamId: ServiceId | null;
	ownerType: OwnerType;
	isTeamRoot: false;
}

export interface TeamRootMetadata {
	color: string;
	logo: string;
	teamId: ServiceId;
	teamIdentifier: string;
	ownerType: 'team';
	isTeamRoot: true;
	isOwner: boolean;
}

export interface TranscriptTag {
	identifier?: string;
	tag?: string;
	color?: string;
}

export interface FileMetadata {
	identifier: string;
	tags: TranscriptTag[];
	createdAt: string | null;
	preview: TranscriptionPreview;
	folderId: ServiceId | null;
	editable: boolean;
	teamId: ServiceId | null;
	ownerType: OwnerType;
}

interface NodeBase {
	/** "u-f-{id}", "u-t-{identifier}", "team-{id}", "team-{id}-f-{id}", "team-{id}-t-{identifier}". */
	id: string;
	name: string;
	children: TreeNode[];
	/** The parent node's id; null at the personal top level. */
	parent: string | null;
	/** The parent folder's service id. */
	parent_id: ServiceId | null;
	/** Fractional order key, or "" when the service gave none. */
	order: string;
	expanded: boolean;
	selected: boolean;
}

export interface FolderNode extends NodeBase {
	type: 'folder';
	metadata: FolderMetadata;
}

export interface TeamRootNode extends NodeBase {
	type: 'folder';
	metadata: TeamRootMetadata;
}

export interface FileNode extends NodeBase {
	type: 'file';
	metadata: FileMetadata;
}

export type TreeNode = FolderNode | TeamRootNode | FileNode;

export const isTeamRoot = (node: TreeNode): node is TeamRootNode =>
	node.type === 'folder' && node.metadata.isTeamRoot;

export const isFile = (node: TreeNode): node is FileNode => node.type === 'file';

export const isPlainFolder = (node: TreeNode): node is FolderNode =>
	node.type === 'folder' && !node.metadata.isTeamRoot;

/** Where an item drops relative to a row. */
export type DropPosition = 'before' | 'into' | 'after';
