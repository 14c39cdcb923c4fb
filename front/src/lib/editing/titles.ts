// A new title written into the sidebar's copies of the transcript.
import { foldersStore } from '$lib/stores/folders.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import type { Folder } from '$lib/api/types';

function renameInFolders(folders: Folder[], identifier: string, title: string): boolean {
	let found = false;
	for (const folder of folders) {
		for (const entry of folder.transcriptions ?? []) {
			if (entry.identifier === identifier) {
				entry.title = title;
				found = true;
			}
		}
		if (renameInFolders(folder.children ?? [], identifier, title)) found = true;
	}
	return found;
}

export function showTitleInSidebar(identifier: string, title: string): void {
	const index = previewsStore.transcriptions.findIndex((entry) => entry.identifier === identifier);
	if (index !== -1) {
		const list = [...previewsStore.transcriptions];
		list[index] = { ...list[index], title };
		previewsStore.transcriptions = list;
	}
	if (renameInFolders(foldersStore.list, identifier, title))
		foldersStore.list = [...foldersStore.list];
}
