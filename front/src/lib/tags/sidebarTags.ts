// Puts a transcript's new tags into its entry of the sidebar's stores, where
// it sits (personal root, personal folder, team root or team folder), so the
// library shows them before the service answers.
import { findPreviewInFolders } from '$lib/api/folderTree';
import { foldersStore } from '$lib/stores/folders.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import type { Tag } from './tags';

export function setPreviewTags(identifier: string, tags: Tag[]): void {
	const root = previewsStore.transcriptions.find((t) => t.identifier === identifier);
	if (root) {
		root.tags = [...tags];
		previewsStore.transcriptions = [...previewsStore.transcriptions];
		return;
	}
	const inFolder = findPreviewInFolders(foldersStore.list, identifier);
	if (inFolder) {
		inFolder.tags = [...tags];
		foldersStore.list = [...foldersStore.list];
		return;
	}
	for (const entry of previewsStore.teams) {
		const found =
			(entry.root_transcriptions ?? []).find((t) => t.identifier === identifier) ??
			findPreviewInFolders(entry.folders, identifier);
		if (found) {
			found.tags = [...tags];
			previewsStore.teams = [...previewsStore.teams];
			return;
		}
	}
}
