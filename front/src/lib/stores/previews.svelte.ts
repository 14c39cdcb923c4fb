import { apiRequest } from '$lib/api/client';
import { foldersStore } from './folders.svelte';
import type { PreviewsAnswer, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import { offThread } from '$lib/api/workerExchange';

interface RefreshOptions {
	keepOnFailure?: boolean;
	quiet?: boolean;
}

// The lists are replaced, never changed in place, by everything that edits
// them: a library of thousands of entries is not wrapped in reactive proxies.
class PreviewsStore {
	transcriptions = $state.raw<TranscriptionPreview[]>([]);
	teams = $state.raw<TeamEntry[]>([]);
	isLoading = $state(false);
	private loading: Promise<boolean> | null = null;

	/**
	 * Reloads the whole tree. A failure empties it, unless `keepOnFailure`:
	 * a reload after a failed change keeps showing what was there. `quiet`
	 * leaves the message to the caller. True when the tree was loaded.
	 */
	refresh(options: RefreshOptions = {}): Promise<boolean> {
		const run = this.load(options);
		this.loading = run;
		void run.finally(() => {
			if (this.loading === run) this.loading = null;
		});
		return run;
	}

	/**
	 * For a part of the page that has just appeared: a load already under way
	 * (another part started it at the same moment) serves as well, and a large
	 * library is not fetched and rebuilt twice. After a change, use `refresh`.
	 */
	refreshOrJoin(options: RefreshOptions = {}): Promise<boolean> {
		return this.loading ?? this.refresh(options);
	}

	private async load(options: RefreshOptions): Promise<boolean> {
		this.isLoading = true;
		try {
			const answer = await apiRequest<PreviewsAnswer | null>(
				'/users/me/transcriptions/previews?include_teams=true',
				'Erreur lors de la récupération des transcriptions',
				// A large library's answer is megabytes: received off the page's thread.
				{ suppressErrorMessage: options.quiet === true, exchange: offThread }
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

	/** Gets ready to receive the library: a signed-in page will ask for it soon. */
	prepare(): void {
		offThread.warm();
	}

	reset(): void {
		this.transcriptions = [];
		this.teams = [];
		this.isLoading = false;
	}
}

export const previewsStore = new PreviewsStore();
