// The places "Déplacer vers…" offers: the personal top level, every folder,
// every team root. A folder is offered only the places it may go to.
import { walk, type LibraryTree } from './build';
import { folderMayEnter, teamOf } from './moves';
import type { TreeIndex } from './treeIndex';
import type { TreeNode } from './types';

export interface Destination {
	/** Node id; null for the personal top level. */
	id: string | null;
	label: string;
	depth: number;
	color: string;
	/** Where the item already is. */
	current: boolean;
}

export const PERSONAL_LABEL = 'Personnel';

function depthOf(index: TreeIndex, node: TreeNode): number {
	let depth = 0;
	for (let id = node.parent; id !== null; id = index.byId.get(id)?.parent ?? null) depth++;
	return depth + (node.metadata.ownerType === 'personal' ? 1 : 0);
}

export function destinationsFor(
	tree: LibraryTree,
	index: TreeIndex,
	moving: TreeNode[]
): Destination[] {
	const folders = moving.filter((n) => n.type === 'folder');
	const sameSpace = (place: TreeNode | null) =>
		folders.every((f) => String(teamOf(f)) === String(teamOf(place)));
	const fits = (place: TreeNode | null) =>
		sameSpace(place) && folders.every((f) => folderMayEnter(index, f, place?.id ?? null));
	const current = (id: string | null) => moving.length === 1 && moving[0].parent === id;

	const out: Destination[] = [];
	if (fits(null)) {
		out.push({ id: null, label: PERSONAL_LABEL, depth: 0, color: 'slate', current: current(null) });
	}
	for (const node of walk([...tree.personal, ...tree.teams])) {
		if (node.type !== 'folder' || !fits(node)) continue;
		out.push({
			id: node.id,
			label: node.name,
			depth: depthOf(index, node),
			color: node.metadata.color,
			current: current(node.id)
		});
	}
	return out;
}
