// A drop of one node or a multi-selection, turned into one plan per node.
import { backgroundDrop, multiDrop, singleDrop } from './dropKeys';
import { folderMayEnter, planMove, type MovePlan } from './moves';
import type { TreeIndex } from './treeIndex';
import { isTeamRoot, type DropPosition, type TreeNode } from './types';

/** The drop zones a row offers: team roots only take items into them. */
export function zoneAt(node: TreeNode, offsetY: number, height: number): DropPosition {
	if (isTeamRoot(node)) return 'into';
	const ratio = height > 0 ? offsetY / height : 0.5;
	if (node.type === 'folder') return ratio < 0.25 ? 'before' : ratio > 0.75 ? 'after' : 'into';
	return ratio < 0.5 ? 'before' : 'after';
}

/** Whether the drop indicator may show: the drop would not be refused outright. */
export function canDrop(
	index: TreeIndex,
	dragged: TreeNode[],
	target: TreeNode | null,
	position: DropPosition
): boolean {
	if (dragged.length === 0 || dragged.some(isTeamRoot)) return false;
	if (target === null) return true;
	const destination = position === 'into' ? target.id : target.parent;
	return dragged.every(
		(node) =>
			(position === 'into' || node.id !== target.id) &&
			(node.type !== 'folder' || folderMayEnter(index, node, destination))
	);
}

/** One plan per dragged node, in tree order; empty when the drop does nothing. */
export function planDrop(
	index: TreeIndex,
	dragged: TreeNode[],
	target: TreeNode | null,
	position: DropPosition
): MovePlan[] {
	if (dragged.length === 0) return [];
	if (target === null) {
		const keys = backgroundDrop(index, dragged);
		return dragged.map((node, i) => planMove(index, node, null, keys[i]));
	}
	if (position === 'into' && target.type !== 'folder') return [];
	if (dragged.length === 1) {
		const drop = singleDrop(index, dragged[0], target, position);
		return drop ? [planMove(index, dragged[0], drop.destination, drop.key)] : [];
	}
	const drop = multiDrop(index, dragged, target, position);
	if (!drop) return [];
	return dragged.map((node, i) => planMove(index, node, drop.destination, drop.keys[i]));
}
