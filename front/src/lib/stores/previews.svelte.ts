import { apiRequest } from '$lib/api/client';
import { foldersStore } from './folders.svelte';
import type { PreviewsAnswer, TeamEntry, TranscriptionPreview } from '$lib/types';

class PreviewsStore {
	transcriptions = $state<TranscriptionPreview[]>([]);
	teams = $state<TeamEntry[]>([]);
	isLoading = $state(false);

	/**
	 * Reloads the whole tree. A failure empties it, unless `keepOnFailure`:
	 * a reload after a failed change keeps showing what was there. `quiet`
	 * leaves the message to the caller. True when the tree was loaded.
	 */
	async refresh(options: { keepOnFailure?: boolean; quiet?: boolean } = {}): Promise<boolean> {
		this.isLoading = true;
		try {
			const answer = await apiRequest<PreviewsAnswer | null>(
				'/users/me/transcriptions/previews?include_teams=true',
				'Erreur lors de la récupération des transcriptions',
				{ suppressErrorMessage: options.quiet === true }
			);
			this.transcriptions = answer?.root_transcriptions ?? [];
			foldersStore.list = answer?.folders ?? [];
			this.teams = answer?.teams ?? [];
			return true;
		} catch (error) {
			console.error('Failed to refresh transcriptions previews and folders list', error);
			if (options.keepOnFailure) return false;
			this.transcriptions = [];
			foldersStore.list = [];
			this.teams = [];
			return false;
		} finally {
			this.isLoading = false;
		}
	}

	clear(): void {
		this.transcriptions = [];
		this.teams = [];
		this.isLoading = false;
	}
}

export const previewsStore = new PreviewsStore();
