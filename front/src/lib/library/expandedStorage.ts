// The expanded folders are kept in the session area, so that a page reload
// (after a deletion, for instance) does not fold the whole tree again.
import { storageGet, storageSet } from '$lib/platform/storage';

const KEY = 'libraryExpanded';

export async function storeGetExpanded(): Promise<string[]> {
	try {
		const ids: unknown = JSON.parse((await storageGet(KEY, { persistent: false })) || '[]');
		return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
	} catch {
		return [];
	}
}

export function storeSetExpanded(ids: Iterable<string>): void {
	void storageSet(KEY, JSON.stringify([...ids]), { persistent: false });
}
