// State and flows of the recorder screen: capture through the environment's
// back-end, notes and markers, one save-and-track for every environment, the
// saved recordings' list and player. The component only switches views.
import type { Environment } from '$lib/platform/environment';
import { navigate } from '$lib/platform/navigation';
import { showToast } from '$lib/components/ui/toast';
import { trackEvent } from '$lib/api/tracking';
import { captureBackend, type CaptureBackend, type CapturedAudio } from './capture';
import { errorText } from './capture/backend';
import { toTranscriptionEvents } from './events';
import { downloadFileName, sanitizeFileName } from './format';
import { startLevelMeter, openMeterStream, type LevelMeter } from './level';
import { localRecordings } from './localRecordings';
import { pendingRecording } from './pending';
import { adoptRecoveredRecordings } from './recovered';
import { ClockTimer } from './clock';
import type {
	LocalRecording,
	RecordingFlag,
	RecordingInput,
	RecordingNote,
	TranscriptionEvent
} from './types';

export type RecorderView = 'list' | 'recorder' | 'player';
export type CaptureStatus = 'idle' | 'recording' | 'paused';

export interface RecorderOptions {
	targetPath: string;
	autoStart: boolean;
	navigateOnTranscribe: boolean;
	/** May return the sending's promise: "Transcrire" stays disabled until it settles. */
	ontranscribe?: (detail: {
		recording: LocalRecording;
		events: TranscriptionEvent[];
	}) => void | Promise<unknown>;
}

export class RecorderState {
	view = $state<RecorderView>('list');
	status = $state<CaptureStatus>('idle');
	canRecord = $state(true);
	checked = $state(false);
	recordings = $state<LocalRecording[]>([]);
	loading = $state(true);

	elapsed = $state(0);
	notes = $state<RecordingNote[]>([]);
	flags = $state<RecordingFlag[]>([]);
	noteText = $state('');
	noteOpen = $state(false);

	recordingName = $state('Enregistrement 1');
	includeSystemAudio = $state(true);
	saving = $state(false);
	micLevel = $state<number | null>(null);
	micBlockedOpen = $state(false);
	/** The host's microphone gives no sound for now: the screen must not say all is well. */
	microphoneSilent = $state(false);

	playerRecording = $state<LocalRecording | null>(null);
	playerAudio = $state<Blob | string | null>(null);
	playerLoading = $state(false);
	playerError = $state('');

	deleting = $state(false);
	transcribingId = $state<string | null>(null);
	search = $state('');
	showAll = $state(false);

	readonly capture: CaptureBackend;
	private readonly options: RecorderOptions;
	private readonly clock = new ClockTimer((seconds) => (this.elapsed = seconds));
	private meter: LevelMeter | null = null;
	private meterStream: MediaStream | null = null;
	private stopRun: Promise<void> | null = null;
	private destroyed = false;

	constructor(environment: Environment, options: RecorderOptions) {
		this.options = options;
		this.capture = captureBackend(environment, {
			status: () => this.status,
			systemPaused: () => {
				this.clock.pause();
				this.status = 'paused';
			},
			systemResumed: () => {
				this.clock.start(this.elapsed);
				this.status = 'recording';
			},
			systemEnded: () => {
				this.clock.stop();
				this.status = 'idle';
			},
			microphoneBlocked: () => (this.micBlockedOpen = true),
			captureFailed: () => void this.stop(),
			microphoneSilent: (silent) => (this.microphoneSilent = silent && this.status !== 'idle')
		});
	}

	/** A capture or its save is under way: leaving must ask first. */
	get busy(): boolean {
		return this.status !== 'idle' || this.saving;
	}

	async mount(): Promise<void> {
		this.canRecord = await this.checkCanRecord();
		this.checked = true;
		await this.loadRecordings();
		if (this.options.autoStart && !this.destroyed) await this.start();
	}

	/** A capture still running when the recorder goes away is stopped and saved. */
	destroy(): void {
		this.destroyed = true;
		if (this.status !== 'idle' || this.stopRun) void this.stop();
		else this.release();
		this.playerAudio = null;
	}

	private async checkCanRecord(): Promise<boolean> {
		try {
			return await this.capture.canRecord();
		} catch (error) {
			console.error('Recording check failed:', error);
			return false;
		}
	}

	async loadRecordings(): Promise<void> {
		this.loading = true;
		try {
			await adoptRecoveredRecordings();
			this.recordings = await localRecordings.list();
		} catch (error) {
			console.error('Listing recordings failed:', error);
			this.recordings = [];
		} finally {
			this.loading = false;
		}
	}

	// ---- live level ----

	private async startMeter(stream: MediaStream | null) {
		this.stopMeter();
		const source = stream ?? (await openMeterStream());
		if (!source) return;
		if (!stream) this.meterStream = source;
		if (this.destroyed || this.status === 'idle') {
			this.stopMeter();
			return;
		}
		try {
			this.micLevel = 0;
			this.meter = startLevelMeter(source, (level) => (this.micLevel = level));
		} catch (error) {
			console.warn('Input level not available:', error);
			this.stopMeter();
		}
	}

	private stopMeter() {
		this.meter?.stop();
		this.meter = null;
		this.meterStream?.getTracks().forEach((track) => track.stop());
		this.meterStream = null;
		this.micLevel = null;
	}

	private release() {
		this.microphoneSilent = false;
		this.clock.stop();
		this.stopMeter();
		this.capture.release();
	}

	// ---- capture ----

	async start(): Promise<void> {
		if (!this.canRecord || this.status !== 'idle' || this.saving) return;
		this.view = 'recorder';
		this.elapsed = 0;
		this.notes = [];
		this.flags = [];
		this.noteText = '';
		this.noteOpen = false;
		this.recordingName = `Enregistrement ${this.recordings.length + 1}`;
		try {
			const started = await this.capture.start({ includeSystemAudio: this.includeSystemAudio });
			this.status = 'recording';
			this.clock.start(0);
			trackEvent('Started local recording', {
				mode: this.capture.mode,
				autoStart: this.options.autoStart,
				mimeType: started.mimeType
			});
			if (started.meter) void this.startMeter(started.meter === 'open' ? null : started.meter);
		} catch (error) {
			console.error('Starting the recording failed:', error);
			this.release();
			this.status = 'idle';
			this.view = 'list';
		}
	}

	async pause(): Promise<void> {
		if (this.status !== 'recording') return;
		if (!(await this.capture.hold('pause'))) return;
		this.clock.pause();
		this.status = 'paused';
	}

	async resume(): Promise<void> {
		if (this.status !== 'paused') return;
		if (!(await this.capture.hold('resume'))) return;
		this.clock.start(this.elapsed);
		this.status = 'recording';
	}

	/** Run from an effect: notes and markers reach the disk beside the running capture as they are typed. */
	keepNotes(): void {
		if (!this.capture.keepNotes || this.status === 'idle') return;
		const data = JSON.stringify({ notes: this.notes, flags: this.flags });
		this.capture
			.keepNotes(data)
			.catch((error) => console.error('Keeping the notes on disk failed:', error));
	}

	addFlag(): void {
		if (this.status !== 'recording') return;
		this.flags = [
			...this.flags,
			{ id: crypto.randomUUID(), timestamp: this.elapsed, label: `Repère ${this.flags.length + 1}` }
		];
	}

	openNote(): void {
		if (this.status !== 'recording') return;
		this.noteText = '';
		this.noteOpen = true;
	}

	saveNote(): void {
		const text = this.noteText.trim();
		if (text) {
			this.notes = [
				...this.notes,
				{ id: crypto.randomUUID(), timestamp: this.elapsed, text, createdAt: Date.now() }
			];
		}
		this.noteText = '';
		this.noteOpen = false;
	}

	/** Stops and saves; a second call while saving waits for the same save. */
	stop(): Promise<void> {
		if (this.stopRun) return this.stopRun;
		if (this.status === 'idle') return Promise.resolve();
		this.stopRun = this.stopAndSave().finally(() => (this.stopRun = null));
		return this.stopRun;
	}

	private async stopAndSave() {
		this.saving = true;
		this.noteOpen = false;
		this.clock.pause();
		try {
			const captured = await this.capture.stop(this.elapsed);
			if (!captured) return;
			this.elapsed = captured.duration;
			this.status = 'idle';
			await this.saveAndTrack(captured);
		} finally {
			this.saving = false;
			this.release();
		}
	}

	private async saveAndTrack(captured: CapturedAudio) {
		const notes = this.notes.map((note) => ({ ...note }));
		const flags = this.flags.map((flag) => ({ ...flag }));
		const input: RecordingInput = {
			name: sanitizeFileName(this.recordingName),
			duration: captured.duration,
			waveform: [],
			notes,
			flags,
			mimeType: captured.mimeType
		};
		if (captured.blob) input.blob = captured.blob;
		if (captured.filePath !== undefined) input.filePath = captured.filePath;
		let saved: LocalRecording | null = null;
		try {
			saved = await localRecordings.save(input);
		} catch (error) {
			console.error('Saving the recording failed:', error);
			showToast('Erreur sauvegarde : ' + errorText(error), 'error');
		}
		trackEvent('Ended local recording', {
			mode: this.capture.mode,
			autoStart: this.options.autoStart,
			durationSeconds: captured.duration,
			notesCount: notes.length,
			flagsCount: flags.length,
			mimeType: captured.mimeType || null,
			saved: saved !== null
		});
		if (!saved) return;
		showToast('Sauvegardé !', 'success');
		if (this.destroyed) return;
		await this.loadRecordings();
		await this.openPlayer(saved);
	}

	// ---- saved recordings ----

	// Opened once, a recovered recording is an ordinary one.
	private async clearRecoveredMark(recording: LocalRecording) {
		if (!recording.recovered) return;
		this.recordings = this.recordings.map((item) =>
			item.id === recording.id ? { ...item, recovered: false } : item
		);
		try {
			await localRecordings.markOpened(recording.id);
		} catch (error) {
			console.error('Clearing the recovered mark failed:', error);
		}
	}

	async openPlayer(recording: LocalRecording): Promise<void> {
		void this.clearRecoveredMark(recording);
		this.view = 'player';
		this.playerRecording = recording;
		this.playerAudio = null;
		this.playerError = '';
		this.playerLoading = true;
		try {
			const full = await localRecordings.get(recording.id);
			if (this.playerRecording?.id !== recording.id) return;
			if (full) this.playerRecording = full;
			if (full?.blob) this.playerAudio = full.blob;
			else if (full?.audioUrl) this.playerAudio = full.audioUrl;
			else this.playerError = 'Fichier audio introuvable.';
		} catch (error) {
			console.error('Loading the recording failed:', error);
			this.playerError = 'Erreur lors du chargement.';
		} finally {
			this.playerLoading = false;
		}
	}

	private closePlayer() {
		this.playerAudio = null;
		this.playerRecording = null;
		this.playerError = '';
	}

	backToList(): void {
		this.release();
		this.closePlayer();
		this.showAll = false;
		this.search = '';
		this.view = 'list';
	}

	async rename(name: string): Promise<void> {
		if (!this.playerRecording) return;
		const safe = sanitizeFileName(name);
		try {
			const updated = await localRecordings.rename(this.playerRecording.id, safe);
			if (updated && this.playerRecording)
				this.playerRecording = { ...this.playerRecording, name: updated.name };
			await this.loadRecordings();
		} catch (error) {
			console.error('Renaming failed:', error);
			showToast('Erreur lors du renommage', 'error');
		}
	}

	async transcribe(recording: LocalRecording): Promise<void> {
		if (this.transcribingId !== null) return;
		this.transcribingId = recording.id;
		try {
			await pendingRecording.set(recording.id);
			await this.options.ontranscribe?.({ recording, events: toTranscriptionEvents(recording) });
			if (this.options.navigateOnTranscribe) {
				await navigate(
					`${this.options.targetPath}?pendingRecordingId=${encodeURIComponent(recording.id)}`
				);
			}
		} finally {
			this.transcribingId = null;
		}
	}

	async download(recording: LocalRecording): Promise<void> {
		try {
			const blob = await localRecordings.getRecordingBlob(
				this.playerRecording?.id === recording.id && this.playerAudio instanceof Blob
					? { ...recording, blob: this.playerAudio }
					: recording
			);
			if (!blob) {
				showToast('Audio introuvable', 'error');
				return;
			}
			const mimeType = recording.mimeType || blob.type;
			await this.capture.deliver(downloadFileName(recording.name, mimeType), blob, mimeType);
			showToast('Téléchargement lancé', 'success');
		} catch (error) {
			console.error('Download failed:', error);
			showToast('Erreur téléchargement', 'error');
		}
	}

	async remove(recording: LocalRecording): Promise<void> {
		if (this.deleting || !window.confirm('Supprimer ?')) return;
		this.deleting = true;
		try {
			await localRecordings.remove(recording.id);
			await this.loadRecordings();
			if (this.playerRecording?.id === recording.id || this.view === 'player') this.closePlayer();
			this.view = 'list';
		} catch (error) {
			console.error('Deleting failed:', error);
			showToast('Erreur lors de la suppression', 'error');
		} finally {
			this.deleting = false;
		}
	}

	async openSettings(): Promise<void> {
		this.micBlockedOpen = false;
		try {
			await this.capture.openSettings();
		} catch (error) {
			console.error('Opening the settings failed:', error);
			showToast('Impossible d’ouvrir les réglages. Activez le micro manuellement.', 'error');
		}
	}
}
