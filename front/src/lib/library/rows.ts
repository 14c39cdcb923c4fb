// The rows drawn: every node whose ancestors are all expanded, depth first.
// Collapsed branches cost nothing to draw, however large.
import type { TreeNode } from './types';

export interface TreeRow {
	node: TreeNode;
	depth: number;
	expanded: boolean;
	/** Place among its siblings, from 1, and their number: only a window of rows is drawn. */
	position: number;
	siblings: number;
}

export function visibleRows(
	nodes: readonly TreeNode[],
	isExpanded: (id: string) => boolean,
	depth = 0,
	out: TreeRow[] = []
): TreeRow[] {
	nodes.forEach((node, i) => {
		const expanded = node.type === 'folder' && (node.expanded || isExpanded(node.id));
		out.push({ node, depth, expanded, position: i + 1, siblings: nodes.length });
		if (expanded) visibleRows(node.children, isExpanded, depth + 1, out);
	});
	return out;
}

/**
 * Gives back the previous row object for a row drawn as before, so that a
 * rebuild (a search keystroke, a folder opened) redraws only the rows that
 * changed.
 */
export class RowCache {
	private previous = new Map<string, TreeRow>();

	keep(rows: TreeRow[]): TreeRow[] {
		const next = new Map<string, TreeRow>();
		const out = rows.map((row) => {
			const old = this.previous.get(row.node.id);
			const same =
				old !== undefined &&
				old.node === row.node &&
				old.depth === row.depth &&
				old.expanded === row.expanded &&
				old.position === row.position &&
				old.siblings === row.siblings;
			const kept = same ? old : row;
			next.set(row.node.id, kept);
			return kept;
		});
		this.previous = next;
		return out;
	}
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
