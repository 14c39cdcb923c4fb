// State and flows of the new-transcription screen: the file or draft, its
// upload, the options, the import of a local recording and the creation.
import { navigate } from '$lib/platform/navigation';
import { showToast } from '$lib/components/ui/toast';
import { trackEvent } from '$lib/api/tracking';
import { localRecordings } from '$lib/recorder/localRecordings';
import { pendingRecording } from '$lib/recorder/pending';
import { sentRecordings } from '$lib/recorder/sentRecordings.svelte';
import type { LocalRecording, TranscriptionEvent } from '$lib/recorder/types';
import { previewsStore } from '$lib/stores/previews.svelte';
import { foldersStore } from '$lib/stores/folders.svelte';
import { userStore } from '$lib/stores/user.svelte';
import { dropQueryKeys } from './address';
import { draftIdFromUrl } from './draft';
import { newTranscriptOrderKey } from './destinations';
import { prepareImport } from './localImport';
import {
	autoActionId,
	createFailureOutcome,
	createTranscription,
	discardUpload,
	loadPromptActions,
	type QuickAction
} from './requests';
import { oversizeMessage, sendUpload, titleFromFileName } from './upload';

export type Tab = 'upload' | 'record' | 'live';
export const TABS: Tab[] = ['upload', 'record', 'live'];
export const TITLE_MAX_LENGTH = 200;
export const NOTICE_TITLE = 'Transcription indisponible';
export const CREATE_ERROR_MESSAGE = 'Erreur lors de la création de la transcription';

type Id = number | string;

export interface ScreenDeps {
	sendUpload: typeof sendUpload;
	createTranscription: typeof createTranscription;
	discardUpload: typeof discardUpload;
	loadPromptActions: typeof loadPromptActions;
	getRecording: (id: string) => Promise<LocalRecording | null>;
	getRecordingBlob: (recording: LocalRecording) => Promise<Blob | null>;
	pending: { get(): Promise<string | null>; clear(): Promise<void> | void };
	/** `onMount`: a previews load already under way serves. */
	refreshStores: (onMount?: boolean) => Promise<void>;
	navigate: (path: string) => Promise<void>;
	dropQueryKeys: (...keys: string[]) => void;
	showToast: (message: string, kind: 'error') => void;
	trackEvent: (name: string) => void;
	wait: (ms: number) => Promise<void>;
}

async function refreshStores(onMount = false): Promise<void> {
	await Promise.all([
		// On mount the sidebar loads the tree too and owns its failure message.
		onMount ? previewsStore.refreshOrJoin({ quiet: true }) : previewsStore.refresh(),
		userStore.refreshSubscription().catch((error) => console.warn('Usage refresh failed:', error))
	]);
}

const defaultDeps: ScreenDeps = {
	sendUpload,
	createTranscription,
	discardUpload,
	loadPromptActions,
	getRecording: (id) => localRecordings.get(id),
	getRecordingBlob: (recording) => localRecordings.getRecordingBlob(recording),
	pending: pendingRecording,
	refreshStores,
	navigate: (path) => navigate(path),
	dropQueryKeys,
	showToast: (message, kind) => showToast(message, kind),
	trackEvent: (name) => trackEvent(name),
	wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms))
};

function statusOf(error: unknown): number | undefined {
	const e = error as { status?: unknown; response?: { status?: unknown } } | null;
	if (!e || typeof e !== 'object') return undefined;
	if (e.response && typeof e.response.status === 'number') return e.response.status;
	return typeof e.status === 'number' ? e.status : undefined;
}

const messageOf = (error: unknown, fallback: string) =>
	error instanceof Error && error.message ? error.message : fallback;

export class NewTranscriptScreen {
	tab = $state<Tab>('upload');

	file = $state<File | null>(null);
	draftId = $state<string | null>(null);
	uploading = $state(false);
	uploadDone = $state(false);
	progress = $state(0);

	title = $state('');
	context = $state('');
	actionId = $state('');
	noisyAudio = $state(false);
	teamId = $state<Id | null>(null);
	folderId = $state<Id | null>(null);
	teamOpen = $state(false);
	folderOpen = $state(false);
	advancedOpen = $state(false);

	events = $state<TranscriptionEvent[]>([]);
	/** A local recording is being read, uploaded and sent. */
	importing = $state(false);
	submitting = $state(false);
	noticeOpen = $state(false);
	noticeMessage = $state('');
	actions = $state<QuickAction[]>([]);

	readonly deps: ScreenDeps;
	private left = false;

	constructor(deps: Partial<ScreenDeps> = {}) {
		this.deps = { ...defaultDeps, ...deps };
	}

	get ready(): boolean {
		return this.uploadDone && (this.file !== null || this.draftId !== null);
	}

	/** Every byte has left; the service has not answered yet. */
	get receiving(): boolean {
		return this.uploading && this.progress >= 100;
	}

	/** Tab from the address: one of the three values, else unchanged. */
	followTabQuery(url: URL): void {
		const tab = url.searchParams.get('tab');
		if (tab && (TABS as string[]).includes(tab)) this.tab = tab as Tab;
	}

	/** On mount: stores, quick actions, then the starting file (recording or draft). */
	async start(url: URL): Promise<void> {
		this.followTabQuery(url);
		void this.deps.refreshStores(true).catch((error) => console.warn('Refresh failed:', error));
		void this.deps.loadPromptActions().then((actions) => {
			if (!this.left) this.actions = actions;
		});
		const recordingId =
			url.searchParams.get('pendingRecordingId') || (await this.deps.pending.get());
		if (recordingId) {
			// Going back to this address must not transcribe the recording a second time.
			this.deps.dropQueryKeys('pendingRecordingId');
			await this.importRecording(recordingId);
			return;
		}
		const draftId = draftIdFromUrl(url);
		if (draftId) {
			this.file = null;
			this.draftId = draftId;
			this.uploadDone = true;
			this.tab = 'upload';
			this.progress = 100;
		}
	}

	/** A file picked or dropped by the user. */
	pickFile(file: File): Promise<boolean> {
		if (this.uploading || this.submitting) return Promise.resolve(false);
		this.events = [];
		return this.upload(file);
	}

	/** Uploads the file; true on success. Failures end in a toast. */
	async upload(file: File, options: { context?: string; title?: string } = {}): Promise<boolean> {
		const refusal = oversizeMessage(file.size);
		if (refusal) {
			this.deps.showToast(refusal, 'error');
			return false;
		}
		this.draftId = null;
		this.deps.dropQueryKeys('upload_id');
		this.uploading = true;
		this.uploadDone = false;
		this.file = file;
		this.title = (options.title ?? titleFromFileName(file.name)).slice(0, TITLE_MAX_LENGTH);
		this.progress = 0;
		try {
			await this.deps.sendUpload(file, (percent) => {
				if (this.file === file) this.progress = percent;
			});
			this.progress = 100;
			this.uploadDone = true;
			if (this.left) this.discardUnused();
			if (options.context && this.context.trim() === '') this.context = options.context;
			return true;
		} catch (error) {
			console.error('Upload failed:', error);
			this.file = null;
			this.progress = 0;
			this.deps.showToast(messageOf(error, 'Erreur lors du téléchargement du fichier'), 'error');
			return false;
		} finally {
			this.uploading = false;
		}
	}

	/** The remove button of a ready file or draft. */
	removeFile(): void {
		this.reset();
	}

	private reset(): void {
		this.file = null;
		this.draftId = null;
		this.uploading = false;
		this.uploadDone = false;
		this.progress = 0;
		this.events = [];
		this.deps.dropQueryKeys('upload_id');
	}

	/** A recording handed over by id (hand-off or query) or by the record tab. */
	async importRecording(
		source: string | LocalRecording,
		givenEvents?: TranscriptionEvent[]
	): Promise<boolean> {
		// Reading a long recording takes a while: a second press must not send it twice.
		if (this.importing || this.uploading || this.submitting) return false;
		this.importing = true;
		try {
			const recording = typeof source === 'string' ? await this.deps.getRecording(source) : source;
			const audio = recording ? await this.deps.getRecordingBlob(recording) : null;
			if (!recording || !audio) {
				this.deps.showToast("Impossible de charger l'enregistrement local", 'error');
				return false;
			}
			const prepared = prepareImport(recording, audio, givenEvents);
			this.events = prepared.events;
			const uploaded = await this.upload(prepared.file, {
				context: prepared.context,
				title: prepared.title
			});
			await this.deps.pending.clear();
			// A failed upload has already said why.
			if (!uploaded || this.left) return false;
			const created = await this.create();
			if (created) sentRecordings.mark(recording.id);
			return created;
		} catch (error) {
			console.error('Failed to import local recording', error);
			this.deps.showToast("Impossible d'utiliser cet enregistrement", 'error');
			return false;
		} finally {
			this.importing = false;
		}
	}

	orderKey(): string | null {
		return newTranscriptOrderKey({
			teams: previewsStore.teams,
			personalFolders: foldersStore.list,
			personalRoot: previewsStore.transcriptions,
			teamId: this.teamId,
			folderId: this.folderId
		});
	}

	/** The "Lancer la transcription" button. */
	async launch(): Promise<void> {
		this.deps.trackEvent('Clicked Transcribe');
		await this.create();
	}

	/** True once the transcript exists (its page is then opened). */
	async create(): Promise<boolean> {
		if (this.submitting) return false;
		if (!this.ready) {
			this.deps.showToast('Aucun fichier téléchargé', 'error');
			return false;
		}
		this.submitting = true;
		const hasDraft = this.draftId !== null;
		try {
			const title = this.title.trim();
			const answer = await this.deps.createTranscription({
				context: this.context,
				events: this.events,
				team_id: this.teamId,
				file_name: this.file?.name ?? null,
				upload_id: this.draftId,
				folder_id: this.folderId,
				num_spks: null,
				auto_action_id: autoActionId(this.actionId),
				disable_vad: this.noisyAudio,
				title: title === '' ? null : title,
				order: this.orderKey()
			});
			await this.deps.refreshStores().catch((error) => console.warn('Refresh failed:', error));
			await this.deps.wait(200);
			this.reset();
			await this.deps.navigate('/t/' + answer.transcription_identifier);
			return true;
		} catch (error) {
			console.error('Error creating transcription:', error);
			this.submitting = false;
			const message = messageOf(error, CREATE_ERROR_MESSAGE);
			switch (createFailureOutcome(statusOf(error), hasDraft)) {
				case 'notice':
					this.noticeMessage = message;
					this.noticeOpen = true;
					break;
				case 'reset-draft':
					// The draft no longer exists on the service: nothing to retry with.
					this.reset();
					this.deps.showToast(message, 'error');
					break;
				case 'keep':
					// File, title and options stay as they were, so that the user can retry.
					this.deps.showToast(message, 'error');
					break;
			}
			return false;
		}
	}

	selectTeam(teamId: Id | null): void {
		this.teamId = teamId;
		this.folderId = null;
		this.teamOpen = false;
	}

	selectFolder(folderId: Id | null): void {
		this.folderId = folderId;
		this.folderOpen = false;
	}

	/** Leaving the screen: an upload that no transcription used is discarded (also one that ends later). */
	leave(): void {
		this.left = true;
		this.discardUnused();
	}

	private discardUnused(): void {
		const file = this.file;
		if (this.uploadDone && file && !this.submitting) {
			this.deps
				.discardUpload(file.name)
				.catch((error) => console.error('Discarding the upload failed:', error));
		}
	}
}
