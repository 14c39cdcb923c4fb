// The sidebar search: narrows the library tree to the transcripts whose title
// or one of whose tags contains the typed text, keeping only the folders (team
// roots included) that lead to one of them.
import type { LibraryTree } from '$lib/library/build';
import { isFile, type TreeNode } from '$lib/library/types';

/** Lower-cased, composed form: "Re\u0301union" typed or stored decomposed still matches "réunion". */
export function searchKey(text: string): string {
	return text.normalize('NFC').toLowerCase();
}

// Text searched for each transcript node, built once per node: the tree is
// rebuilt only when the stores change, keystrokes reuse it.
const haystacks = new WeakMap<TreeNode, string[]>();

function haystackOf(node: TreeNode): string[] {
	let found = haystacks.get(node);
	if (!found) {
		found = [searchKey(node.name)];
		if (isFile(node)) {
			for (const tag of node.metadata.tags) {
				if (typeof tag.tag === 'string') found.push(searchKey(tag.tag));
			}
		}
		haystacks.set(node, found);
	}
	return found;
}

// The last narrowed copy of each folder.
const copies = new WeakMap<TreeNode, TreeNode>();

const sameItems = (a: readonly TreeNode[], b: readonly TreeNode[]) =>
	a.length === b.length && a.every((node, i) => node === b[i]);

function keep<T extends TreeNode>(nodes: readonly T[], q: string): T[] {
	const out: T[] = [];
	for (const node of nodes) {
		if (node.type === 'file') {
			if (haystackOf(node).some((text) => text.includes(q))) out.push(node);
			continue;
		}
		const children = keep(node.children, q);
		if (children.length === 0) continue;
		// A branch kept whole stays the same object, and a branch narrowed as by
		// the previous keystroke gets its previous copy back: their rows need no
		// redraw.
		if (sameItems(children, node.children)) {
			out.push(node);
			continue;
		}
		const previous = copies.get(node);
		if (previous && sameItems(children, previous.children)) {
			out.push(previous as T);
			continue;
		}
		const copy = { ...node, children };
		copies.set(node, copy);
		out.push(copy);
	}
	return out;
}

/** The tree the sidebar shows for `search`; an empty search gives the tree itself. */
export function filterTree(tree: LibraryTree, search: string): LibraryTree {
	const q = searchKey(search.trim());
	if (!q) return tree;
	return { teams: keep(tree.teams, q), personal: keep(tree.personal, q) };
}

/** How many transcripts a (filtered) tree holds. */
export function countFiles(nodes: readonly TreeNode[]): number {
	let count = 0;
	for (const node of nodes) count += node.type === 'file' ? 1 : countFiles(node.children);
	return count;
}
