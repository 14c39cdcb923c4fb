// Drag and drop with pointer events, so that a mouse, a pen and synthesized
// input (browser automation) all drive it the same way. The drag starts once
// the pointer has moved a few pixels with the button down; the row under the
// pointer and the zone within it give the drop target.
import { canDrop, zoneAt } from './drop';
import { library } from './library.svelte';
import { isTeamRoot, type TreeNode } from './types';

const START_DISTANCE = 5;
const EDGE = 24;

export function treeDragAndDrop(tree: HTMLElement) {
	let pending: { id: string; x: number; y: number; pointerId: number } | null = null;
	let nodes: TreeNode[] = [];
	let ghost: HTMLElement | null = null;

	function targetAt(x: number, y: number) {
		const hit = document.elementFromPoint(x, y);
		if (!hit || !tree.contains(hit)) return null;
		const row = hit.closest<HTMLElement>('[data-node-id]');
		if (!row)
			return canDrop(library.index, nodes, null, 'after')
				? { id: null, position: 'after' as const }
				: null;
		const node = library.node(row.dataset.nodeId ?? null);
		if (!node) return null;
		const rect = row.getBoundingClientRect();
		const position = zoneAt(node, y - rect.top, rect.height);
		return canDrop(library.index, nodes, node, position) ? { id: node.id, position } : null;
	}

	function start(id: string): boolean {
		const node = library.node(id);
		if (!node || isTeamRoot(node)) return false;
		nodes = library.dragged(node);
		library.closeMenus();
		library.dragging = {
			ids: nodes.map((n) => n.id),
			label: nodes.length > 1 ? `${nodes.length} transcriptions` : node.name
		};
		ghost = document.createElement('div');
		ghost.className =
			'pointer-events-none fixed z-50 max-w-60 truncate rounded-md bg-slate-900/90 px-2 py-1 text-xs text-white shadow-lg';
		ghost.textContent = library.dragging.label;
		ghost.dataset.testid = 'drag-ghost';
		document.body.appendChild(ghost);
		return true;
	}

	function scrollNear(y: number) {
		const box = tree.getBoundingClientRect();
		if (y < box.top + EDGE) tree.scrollBy(0, -8);
		else if (y > box.bottom - EDGE) tree.scrollBy(0, 8);
	}

	function onMove(event: PointerEvent) {
		if (!pending || event.pointerId !== pending.pointerId) return;
		if (!library.dragging) {
			if (Math.hypot(event.clientX - pending.x, event.clientY - pending.y) < START_DISTANCE) return;
			if (!start(pending.id)) return stop();
		}
		event.preventDefault();
		if (ghost) ghost.style.transform = `translate(${event.clientX + 12}px, ${event.clientY + 8}px)`;
		library.dropTarget = targetAt(event.clientX, event.clientY);
		scrollNear(event.clientY);
	}

	function onUp(event: PointerEvent) {
		if (!pending || event.pointerId !== pending.pointerId) return;
		if (!library.dragging) return stop();
		const target = targetAt(event.clientX, event.clientY);
		const dragged = nodes;
		stop();
		swallowClick();
		if (target) {
			void library.drop(
				dragged,
				target.id === null ? null : library.node(target.id),
				target.position
			);
		}
	}

	function onKey(event: KeyboardEvent) {
		if (event.key === 'Escape' && library.dragging) {
			event.stopPropagation();
			stop();
		}
	}

	// The click that ends a drag is not a click on the row.
	function swallowClick() {
		const swallow = (event: MouseEvent) => {
			event.stopPropagation();
			event.preventDefault();
		};
		window.addEventListener('click', swallow, true);
		setTimeout(() => window.removeEventListener('click', swallow, true), 0);
	}

	function stop() {
		pending = null;
		nodes = [];
		ghost?.remove();
		ghost = null;
		library.dragging = null;
		library.dropTarget = null;
		window.removeEventListener('pointermove', onMove);
		window.removeEventListener('pointerup', onUp);
		window.removeEventListener('pointercancel', stop);
		window.removeEventListener('keydown', onKey, true);
	}

	function onDown(event: PointerEvent) {
		if (event.button !== 0 || pending) return;
		const target = event.target as Element;
		if (target.closest('input, button')) return;
		const row = target.closest<HTMLElement>('[data-node-id]');
		if (!row?.dataset.nodeId) return;
		pending = {
			id: row.dataset.nodeId,
			x: event.clientX,
			y: event.clientY,
			pointerId: event.pointerId
		};
		window.addEventListener('pointermove', onMove);
		window.addEventListener('pointerup', onUp);
		window.addEventListener('pointercancel', stop);
		window.addEventListener('keydown', onKey, true);
	}

	tree.addEventListener('pointerdown', onDown);
	return {
		destroy() {
			stop();
			tree.removeEventListener('pointerdown', onDown);
		}
	};
}
