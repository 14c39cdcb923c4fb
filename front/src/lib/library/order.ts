// The one order of the library tree: folders before files, then by order key,
// then by name and id, so that equal keys (possible from other clients) still
// give the same order on every rebuild.
import type { TreeNode } from './types';

const names = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });

// Keys and ids compare as plain strings, the way the keys are built to sort.
const plain = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function compareNodes(a: TreeNode, b: TreeNode): number {
	if (a.type !== b.type) return a.type === 'folder' ? -1 : 1;
	if (a.order || b.order) {
		if (!a.order) return 1;
		if (!b.order) return -1;
		const byKey = plain(a.order, b.order);
		if (byKey !== 0) return byKey;
	}
	return names.compare(a.name, b.name) || plain(a.id, b.id);
}

export function sortLevel(nodes: TreeNode[]): TreeNode[] {
	return nodes.sort(compareNodes);
}
