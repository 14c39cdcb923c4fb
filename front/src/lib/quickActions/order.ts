// Order keys of the quick-action list: a new row goes after the last one; a
// move rebuilds every key from the top so that the list stays in step with
// what the user sees.
import { orderKeyBetween } from '$lib/api/orderKeys';
import type { QuickAction } from '$lib/assistant/types';

/** The key after the last action's key, or the first key when that fails. */
export function keyAfterLast(actions: readonly QuickAction[]): string {
	const last = actions.at(-1)?.order ?? null;
	try {
		return orderKeyBetween(last || null, null);
	} catch {
		return orderKeyBetween(null, null);
	}
}

export function rebuildOrderKeys(actions: readonly QuickAction[]): QuickAction[] {
	let previous: string | null = null;
	return actions.map((action) => {
		const order: string = orderKeyBetween(previous, null);
		previous = order;
		return { ...action, order };
	});
}

/** The list with the row at `index` moved by `delta` places, keys rebuilt; null when it cannot move. */
export function moveAction(
	actions: readonly QuickAction[],
	index: number,
	delta: -1 | 1
): QuickAction[] | null {
	const target = index + delta;
	if (index < 0 || index >= actions.length || target < 0 || target >= actions.length) return null;
	const list = [...actions];
	[list[index], list[target]] = [list[target], list[index]];
	return rebuildOrderKeys(list);
}

/** The reorder request's body: every saved row's id and key. */
export const reorderBody = (actions: readonly QuickAction[]) =>
	actions.filter((a) => !a.isNew && a.id > 0).map((a) => ({ id: a.id, order: a.order }));

/** The next temporary id for a new row: −1, −2, … */
export function nextTemporaryId(actions: readonly QuickAction[]): number {
	const lowest = Math.min(0, ...actions.map((a) => a.id));
	return lowest - 1;
}
