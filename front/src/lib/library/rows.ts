// The rows drawn: every node whose ancestors are all expanded, depth first.
// Collapsed branches cost nothing to draw, however large; and of the rows of
// the open branches, only those in view become row objects.
import type { TreeNode } from './types';

export interface TreeRow {
	node: TreeNode;
	depth: number;
	expanded: boolean;
	/** Place among its siblings, from 1, and their number: only a window of rows is drawn. */
	position: number;
	siblings: number;
}

/** Rows in tree order, read one at a time. */
export interface Rows {
	readonly length: number;
	/** The row at `i` (0 ≤ i < length). */
	at(i: number): TreeRow;
	/** Where the row of node `id` is; -1 when it is not drawn. */
	indexOf(id: string | null): number;
}

/**
 * The rows of one section. A library unfolded is thousands of rows of which a
 * few dozen are in view: the walk keeps only the nodes and their places, and
 * a row object is made when a row is asked for.
 */
export class RowList implements Rows {
	private nodes: TreeNode[] = [];
	private depths: number[] = [];
	private positions: number[] = [];
	private levels: (readonly TreeNode[])[] = [];
	private open: boolean[] = [];
	/** Row objects made so far, by node id. */
	readonly made = new Map<string, TreeRow>();

	constructor(
		roots: readonly TreeNode[],
		isExpanded: (id: string) => boolean,
		/** Rows made for the list this one replaces: given back when unchanged. */
		private previous: ReadonlyMap<string, TreeRow> | null = null
	) {
		this.walk(roots, isExpanded, 0);
	}

	private walk(level: readonly TreeNode[], isExpanded: (id: string) => boolean, depth: number) {
		for (let i = 0; i < level.length; i++) {
			const node = level[i];
			const expanded = node.type === 'folder' && (node.expanded || isExpanded(node.id));
			this.nodes.push(node);
			this.depths.push(depth);
			this.positions.push(i + 1);
			this.levels.push(level);
			this.open.push(expanded);
			if (expanded && node.children.length > 0) this.walk(node.children, isExpanded, depth + 1);
		}
	}

	get length(): number {
		return this.nodes.length;
	}

	at(i: number): TreeRow {
		const node = this.nodes[i];
		const made = this.made.get(node.id);
		if (made) return made;
		const row: TreeRow = {
			node,
			depth: this.depths[i],
			expanded: this.open[i],
			position: this.positions[i],
			siblings: this.levels[i].length
		};
		// A row drawn as before keeps its object: it is not redrawn.
		const old = this.previous?.get(node.id);
		const kept = old && sameRow(old, row) ? old : row;
		this.made.set(node.id, kept);
		return kept;
	}

	indexOf(id: string | null): number {
		if (id === null) return -1;
		for (let i = 0; i < this.nodes.length; i++) if (this.nodes[i].id === id) return i;
		return -1;
	}
}

const sameRow = (a: TreeRow, b: TreeRow) =>
	a.node === b.node &&
	a.depth === b.depth &&
	a.expanded === b.expanded &&
	a.position === b.position &&
	a.siblings === b.siblings;

/**
 * Makes each section's next list of rows, so that a rebuild (a search
 * keystroke, a folder opened) gives back the row objects of rows drawn as
 * before and redraws only the rows that changed.
 */
export class RowCache {
	private last: RowList | null = null;

	rows(roots: readonly TreeNode[], isExpanded: (id: string) => boolean): RowList {
		this.last = new RowList(roots, isExpanded, this.last?.made ?? null);
		return this.last;
	}
}

/** The rows of two sections one after the other. */
export function joinRows(first: Rows, second: Rows): Rows {
	return {
		get length() {
			return first.length + second.length;
		},
		at: (i) => (i < first.length ? first.at(i) : second.at(i - first.length)),
		indexOf: (id) => {
			const inFirst = first.indexOf(id);
			if (inFirst !== -1) return inFirst;
			const inSecond = second.indexOf(id);
			return inSecond === -1 ? -1 : first.length + inSecond;
		}
	};
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "14:05" for today, else "03/02/26" (day/month/two-digit year). */
export function creationLabel(createdAt: string | null, now = new Date()): string {
	if (!createdAt) return '';
	const date = new Date(createdAt);
	if (Number.isNaN(date.getTime())) return '';
	const today =
		date.getFullYear() === now.getFullYear() &&
		date.getMonth() === now.getMonth() &&
		date.getDate() === now.getDate();
	if (today) return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
	return `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${pad(date.getFullYear() % 100)}`;
}
