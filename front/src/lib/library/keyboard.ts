// Keyboard use of the tree: what a key does on the focused row.
import type { Rows } from './rows';

export type KeyAction =
	| { kind: 'focus'; id: string }
	| {
			kind: 'expand' | 'collapse' | 'activate' | 'select' | 'menu' | 'rename' | 'delete';
			id: string;
	  };

export function keyAction(
	rows: Rows,
	focusedId: string | null,
	event: { key: string; shiftKey?: boolean }
): KeyAction | null {
	if (rows.length === 0) return null;
	let at = rows.indexOf(focusedId);
	if (at === -1) at = 0;
	const row = rows.at(at);
	const id = row.node.id;
	const folder = row.node.type === 'folder';
	switch (event.key) {
		case 'ArrowDown':
			return { kind: 'focus', id: rows.at(Math.min(at + 1, rows.length - 1)).node.id };
		case 'ArrowUp':
			return { kind: 'focus', id: rows.at(Math.max(at - 1, 0)).node.id };
		case 'Home':
			return { kind: 'focus', id: rows.at(0).node.id };
		case 'End':
			return { kind: 'focus', id: rows.at(rows.length - 1).node.id };
		case 'ArrowRight':
			if (!folder) return null;
			if (!row.expanded) return { kind: 'expand', id };
			return row.node.children.length > 0 ? { kind: 'focus', id: rows.at(at + 1).node.id } : null;
		case 'ArrowLeft':
			if (folder && row.expanded) return { kind: 'collapse', id };
			return row.node.parent ? { kind: 'focus', id: row.node.parent } : null;
		case 'Enter':
			return { kind: 'activate', id };
		case ' ':
			return folder ? { kind: 'activate', id } : { kind: 'select', id };
		case 'ContextMenu':
			return { kind: 'menu', id };
		case 'F10':
			return event.shiftKey ? { kind: 'menu', id } : null;
		case 'F2':
			return { kind: 'rename', id };
		case 'Delete':
			return { kind: 'delete', id };
		default:
			return null;
	}
}
