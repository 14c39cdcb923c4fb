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

function keep<T extends TreeNode>(nodes: readonly T[], q: string): T[] {
	const out: T[] = [];
	for (const node of nodes) {
		if (node.type === 'file') {
			if (haystackOf(node).some((text) => text.includes(q))) out.push(node);
			continue;
		}
		const children = keep(node.children, q);
		if (children.length > 0) out.push({ ...node, children });
	}
	return out;
}

/** The tree the sidebar shows for `search`; an empty search gives the tree itself. */
export function filterTree(tree: LibraryTree, search: string): LibraryTree {
	const q = searchKey(search.trim());
	if (!q) return tree;
	return { teams: keep(tree.teams, q), personal: keep(tree.personal, q) };
}
