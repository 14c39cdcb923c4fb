// Lookups over one built tree: nodes by id, children of a parent, ancestry.
import type { LibraryTree } from './build';
import type { TeamRootNode, TreeNode } from './types';

export interface TreeIndex {
	tree: LibraryTree;
	byId: Map<string, TreeNode>;
}

function add(byId: Map<string, TreeNode>, nodes: readonly TreeNode[]) {
	for (const node of nodes) {
		byId.set(node.id, node);
		if (node.children.length > 0) add(byId, node.children);
	}
}

export function indexTree(tree: LibraryTree): TreeIndex {
	const byId = new Map<string, TreeNode>();
	add(byId, tree.teams);
	add(byId, tree.personal);
	return { tree, byId };
}

/** The children of a node, or the personal top level for null. */
export function childrenOf(index: TreeIndex, parentId: string | null): TreeNode[] {
	if (parentId === null) return index.tree.personal;
	return index.byId.get(parentId)?.children ?? [];
}

/** True when `nodeId` is `ancestorId` itself or lies anywhere below it. */
export function isSelfOrDescendant(
	index: TreeIndex,
	nodeId: string | null,
	ancestorId: string
): boolean {
	for (let id = nodeId; id !== null; id = index.byId.get(id)?.parent ?? null) {
		if (id === ancestorId) return true;
	}
	return false;
}

export function teamRootOf(index: TreeIndex, teamId: unknown): TeamRootNode | null {
	if (teamId === null || teamId === undefined) return null;
	return index.tree.teams.find((t) => String(t.metadata.teamId) === String(teamId)) ?? null;
}
