// Order keys for drops. Keys of siblings may be missing, out of order or
// repeated (other clients write them too); every key computed here sorts
// strictly between the distinct keys around the drop, so a drop never lands
// on a sibling's key or jumps past one.
import { orderKeyBetween, orderKeysBetween } from '$lib/api/orderKeys';
import { childrenOf, type TreeIndex } from './treeIndex';
import type { DropPosition, TreeNode } from './types';

type Key = string | null;

const keyOf = (node: TreeNode | undefined): Key => (node?.order ? node.order : null);

function tryKey(a: Key, b: Key): string | null {
	try {
		return orderKeyBetween(a, b);
	} catch {
		return null;
	}
}

export const keyAfter = (key: Key): string => tryKey(key, null) ?? orderKeyBetween(null, null);
export const keyBefore = (key: Key): string => tryKey(null, key) ?? orderKeyBetween(null, null);

/** A key between two bounds, with the fallbacks used for broken or equal bounds. */
export function between(prev: Key, next: Key): string {
	if (prev && next && prev === next) return keyAfter(prev);
	return (
		tryKey(prev, next) ??
		(prev ? tryKey(prev, null) : null) ??
		(next ? tryKey(null, next) : null) ??
		orderKeyBetween(null, null)
	);
}

/** The smallest key among `keys` above `key`, or null. */
function nextDistinct(keys: Key[], key: string): Key {
	let best: Key = null;
	for (const k of keys) if (k && k > key && (best === null || k < best)) best = k;
	return best;
}

/** The largest key among `keys` below `key`, or null. */
function prevDistinct(keys: Key[], key: string): Key {
	let best: Key = null;
	for (const k of keys) if (k && k < key && (best === null || k > best)) best = k;
	return best;
}

/** Bounds that are equal or reversed give way to the next distinct key above prev. */
function orderedBounds(keys: Key[], prev: Key, next: Key): [Key, Key] {
	if (prev && next && prev >= next) return [prev, nextDistinct(keys, prev)];
	return [prev, next];
}

const lastKey = (nodes: TreeNode[], end = nodes.length): Key => {
	for (let i = Math.min(end, nodes.length) - 1; i >= 0; i--)
		if (nodes[i].order) return nodes[i].order;
	return null;
};

export interface SingleDrop {
	key: string;
	/** The node the item ends up in; null for the personal top level. */
	destination: string | null;
	/** The item keeps its place among its siblings' parent: only the key changes. */
	reorder: boolean;
}

/**
 * Where a single dragged node D lands when dropped on T at `position`, and
 * with which key. Null when the drop changes nothing (D dropped on itself).
 */
export function singleDrop(
	index: TreeIndex,
	dragged: TreeNode,
	target: TreeNode,
	position: DropPosition
): SingleDrop | null {
	const into = position === 'into' && target.type === 'folder';
	if (!into && target.id === dragged.id) return null;
	const destination = into ? target.id : target.parent;
	const siblings = childrenOf(index, destination).filter(
		(n) => n.type === dragged.type && n.id !== dragged.id
	);
	const keys = siblings.map(keyOf);
	const own = keyOf(dragged);
	let key: string;
	let kept = false;

	if (into) {
		if (keys.every((k) => k === null) && own) {
			key = own;
			kept = true;
		} else key = between(lastKey(siblings), null);
	} else if (target.type !== dragged.type) {
		// Folders always sort before files: the position among the other type
		// says nothing about the order among D's own type.
		if (own) {
			key = own;
			kept = true;
		} else {
			const t = keyOf(target);
			let prev = t ? prevDistinct(keys, t) : null;
			let next = t ? nextDistinct(keys, t) : null;
			if (position === 'before' && next === null) next = keys[0] ?? null;
			if (position === 'after' && prev === null) prev = lastKey(siblings);
			[prev, next] = orderedBounds(keys, prev, next);
			key = between(prev, next);
		}
	} else if (!siblings.some((n) => n.id === target.id)) {
		// A target outside the level (a team root): after the last key there.
		const last = lastKey(siblings);
		if (last === null && own) {
			key = own;
			kept = true;
		} else key = between(last, null);
	} else {
		const i = siblings.findIndex((n) => n.id === target.id);
		let prev: Key;
		let next: Key;
		if (position === 'before') {
			prev = keys[i - 1] ?? lastKey(siblings, i);
			next = keys[i];
		} else {
			prev = keys[i] ?? lastKey(siblings, i + 1);
			next = keys[i + 1] ?? null;
		}
		[prev, next] = orderedBounds(keys, prev, next);
		if (prev === null && next === null && own) {
			key = own;
			kept = true;
		} else {
			key = between(prev, next);
			if (key === own && own) {
				// Dropped back into its own place: a key on the dropped side of the old one.
				if (position === 'before') {
					const anchor = next === null || own < next ? own : next;
					key = between(prev, anchor);
					if (key === own) key = keyBefore(anchor);
				} else {
					const anchor = prev === null || own > prev ? own : prev;
					key = between(anchor, next);
					if (key === own) key = keyAfter(anchor);
				}
			}
		}
	}

	if (!kept) {
		for (let i = 0; i < 3 && key === own; i++) key = keyAfter(key);
	}
	return { key, destination, reorder: destination === dragged.parent };
}

/** n keys one after another from `prev`, each below `bound` when possible. */
function chainKeys(prev: Key, bound: Key, n: number): string[] {
	const out: string[] = [];
	let last = prev;
	for (let i = 0; i < n; i++) {
		last = (bound ? tryKey(last, bound) : null) ?? keyAfter(last);
		out.push(last);
	}
	return out;
}

function spreadKeys(prev: Key, next: Key, n: number): string[] {
	try {
		return orderKeysBetween(prev, next, n);
	} catch {
		return chainKeys(prev, next, n);
	}
}

export interface MultiDrop {
	destination: string | null;
	/** One key per selected node, in the order the nodes were given (tree order). */
	keys: string[];
}

/**
 * Keys for a multi-selection of transcripts dropped on T. Null when the drop
 * lands on one of the selected nodes (other than into a folder).
 */
export function multiDrop(
	index: TreeIndex,
	selection: TreeNode[],
	target: TreeNode,
	position: DropPosition
): MultiDrop | null {
	const into = position === 'into' && target.type === 'folder';
	const chosen = new Set(selection.map((n) => n.id));
	if (!into && chosen.has(target.id)) return null;
	const destination = into ? target.id : target.parent;
	const n = selection.length;
	// Files only, like the selection: folder keys live in an order of their own.
	const siblings = childrenOf(index, destination).filter(
		(s) => s.type === 'file' && !chosen.has(s.id)
	);
	const keys = siblings.map(keyOf);
	if (into || target.type !== 'file') {
		const anchor = into ? lastKey(siblings) : null;
		if (into) return { destination, keys: spreadKeys(anchor, null, n) };
		// Before or after a folder: the files go first among the files.
		return { destination, keys: spreadKeys(null, keys[0] ?? null, n) };
	}
	const i = siblings.findIndex((s) => s.id === target.id);
	let prev: Key;
	let next: Key;
	if (position === 'before') {
		prev = keys[i - 1] ?? lastKey(siblings, i);
		next = keys[i];
	} else {
		prev = keys[i] ?? lastKey(siblings, i + 1);
		next = keys[i + 1] ?? null;
	}
	[prev, next] = orderedBounds(keys, prev, next);
	return { destination, keys: spreadKeys(prev, next, n) };
}

/** Keys for nodes dropped on the tree's background: after the last top-level key of their type. */
export function backgroundDrop(index: TreeIndex, dragged: TreeNode[]): string[] {
	const moving = new Set(dragged.map((n) => n.id));
	const keysByType = new Map<string, Key>();
	for (const type of ['folder', 'file'] as const) {
		const level = index.tree.personal.filter((n) => n.type === type && !moving.has(n.id));
		keysByType.set(type, lastKey(level));
	}
	return dragged.map((node) => {
		let key = keyAfter(keysByType.get(node.type) ?? null);
		for (let i = 0; i < 3 && key === keyOf(node); i++) key = keyAfter(key);
		keysByType.set(node.type, key);
		return key;
	});
}
