// State and flow of one live transcription screen: open a session, stream the
// recorder's chunks over the live socket, gather tokens, and finalise the
// session once with the committed text and the whole recording.
import fixWebmDuration from 'fix-webm-duration';
import { apiRequest } from '$lib/api/client';
import { isDesktopHost } from '$lib/platform/environment';
import { showToast } from '$lib/components/ui/toast';
import { userStore } from '$lib/stores/user.svelte';
import { isMp4Type, repairFragmentedMp4 } from './mp4Repair';
import { nativeLiveStream } from './nativeLiveStream';
import { BROWSER_RECORDER_TYPES, firstSupportedType } from '$lib/platform/mediaTypes';
import {
	buildVocabulary,
	closeMessage,
	countdownSeconds,
	liveFileName,
	readRemaining,
	sessionDuration,
	transcriptText,
	type GlossaryEntry,
	type LiveToken
} from './transcript';

export const TEXTS = {
	unsupported: "Votre navigateur ne prend pas en charge l'enregistrement micro.",
	noTimeLeft: "Vous avez atteint votre temps live disponible aujourd'hui.",
	dailyLimit: 'Temps live quotidien atteint.',
	captureError: 'Erreur lors de la capture audio.',
	socketError: 'La connexion live a rencontré une erreur.',
	startFailed: 'Impossible de démarrer la transcription live',
	openDefault: "Erreur lors de l'initialisation de la transcription live",
	finaliseDefault: 'Erreur lors de la finalisation de la transcription live',
	discardDefault: 'Erreur lors de la finalisation de la session live',
	glossaryDefault: 'Erreur lors du chargement du vocabulaire',
	nothingToCopy: 'Aucun texte à copier.',
	copied: 'Texte copié.',
	copyFailed: 'Impossible de copier le texte.'
} as const;

export const COUNTDOWN_TICK_MS = 250;
export const FINISH_WAIT_MS = 4000;
const RECORDER_STOP_TIMEOUT_MS = 3000;

/** A running audio source: a media recorder and how to release what feeds it. */
export interface LiveAudio {
	recorder: MediaRecorder;
	mimeType: string;
	stop(): void;
	timeslice: number;
	/** When present, awaited before the recorder is stopped. */
	drain?: () => Promise<void>;
}

interface SessionAnswer {
	session_identifier?: string;
	remaining_live_transcription_seconds_today?: number;
	max_duration_seconds?: number;
	ws_url?: string;
	token?: string;
	model?: string;
}

export interface LiveDependencies {
	isDesktop: () => boolean;
	hasBrowserMicrophone: () => boolean;
	openAudio: (desktop: boolean) => Promise<LiveAudio>;
	openSocket: (url: string) => WebSocket;
	request: typeof apiRequest;
	refreshUsage: () => Promise<void>;
	fixDuration: (blob: Blob, ms: number) => Promise<Blob>;
	repairMp4: (blob: Blob) => Promise<Blob>;
	writeClipboard: (text: string) => Promise<void>;
	now: () => number;
}

async function openBrowserAudio(): Promise<LiveAudio> {
	const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
	try {
		const type = firstSupportedType(BROWSER_RECORDER_TYPES);
		const recorder = type
			? new MediaRecorder(stream, { mimeType: type })
			: new MediaRecorder(stream);
		return {
			recorder,
			mimeType: recorder.mimeType || type || '',
			stop: () => stream.getTracks().forEach((track) => track.stop()),
			timeslice: 100
		};
	} catch (error) {
		stream.getTracks().forEach((track) => track.stop());
		throw error;
	}
}

export const defaultDependencies: LiveDependencies = {
	isDesktop: isDesktopHost,
	hasBrowserMicrophone: () =>
		typeof navigator !== 'undefined' &&
		typeof navigator.mediaDevices?.getUserMedia === 'function' &&
		typeof MediaRecorder !== 'undefined',
	openAudio: async (desktop) =>
		desktop ? { ...(await nativeLiveStream(true)), timeslice: 20 } : openBrowserAudio(),
	openSocket: (url) => new WebSocket(url),
	request: apiRequest,
	refreshUsage: () => userStore.refreshSubscription(),
	fixDuration: (blob, ms) => fixWebmDuration(blob, ms, { logger: false }),
	repairMp4: async (blob) =>
		new Blob([repairFragmentedMp4(new Uint8Array(await blob.arrayBuffer()))], { type: blob.type }),
	writeClipboard: (text) => navigator.clipboard.writeText(text),
	now: () => Date.now()
};

class Cancelled extends Error {}

export class LiveTranscription {
	sessionId = $state<string | null>(null);
	language = $state('');
	error = $state<string | null>(null);
	committed = $state<LiveToken[]>([]);
	provisional = $state<LiveToken[]>([]);
	starting = $state(false);
	live = $state(false);
	stopping = $state(false);
	finalising = $state(false);
	finished = $state(false);
	remainingToday = $state(0);
	countdown = $state<number | null>(null);
	startTime = $state<number | null>(null);
	vocabulary = $state<string[]>(buildVocabulary([]));
	/** The last finalised file (kept for the screen and tests). */
	file = $state<File | null>(null);

	chunks: Blob[] = [];
	private deps: LiveDependencies;
	private socket: WebSocket | null = null;
	private audio: LiveAudio | null = null;
	private audioStopped: Promise<void> | null = null;
	/** When the recorder was stopped: the recording, and the session's length, end there. */
	private audioEndedAt: number | null = null;
	private countdownTimer: ReturnType<typeof setInterval> | null = null;
	private finishTimer: ReturnType<typeof setTimeout> | null = null;
	private finalisedSession: string | null = null;
	private destroyed = false;

	constructor(deps: Partial<LiveDependencies> = {}) {
		this.deps = { ...defaultDependencies, ...deps };
	}

	/** The time the pill shows. */
	get shownSeconds(): number {
		if ((this.live || this.stopping) && this.countdown !== null) return this.countdown;
		return this.remainingToday;
	}

	get busy(): boolean {
		return this.starting || this.live || this.finalising;
	}

	setRemaining(value: unknown): void {
		this.remainingToday = readRemaining(value);
	}

	async loadGlossary(): Promise<void> {
		try {
			const entries = await this.deps.request<GlossaryEntry[]>(
				'/api/glossary',
				TEXTS.glossaryDefault,
				{ suppressErrorMessage: true }
			);
			this.vocabulary = buildVocabulary(Array.isArray(entries) ? entries : []);
		} catch (error) {
			console.error('Failed to load glossary for live transcription', error);
			this.vocabulary = buildVocabulary([]);
		}
	}

	async start(): Promise<void> {
		if (this.starting || this.live || this.destroyed) return;
		const desktop = this.deps.isDesktop();
		if (!desktop && !this.deps.hasBrowserMicrophone()) {
			showToast(TEXTS.unsupported, 'error');
			return;
		}
		if (this.remainingToday <= 0) {
			showToast(TEXTS.noTimeLeft, 'error');
			return;
		}

		this.starting = true;
		this.committed = [];
		this.provisional = [];
		this.language = '';
		this.error = null;
		this.finished = false;
		this.chunks = [];
		this.file = null;
		this.audioStopped = null;
		this.audioEndedAt = null;
		this.finalisedSession = null;

		const checkpoint = () => {
			if (this.destroyed || this.stopping) throw new Cancelled();
		};

		try {
			this.audio = await this.deps.openAudio(desktop);
			checkpoint();
			const session = await this.deps.request<SessionAnswer>(
				'/api/live-transcriptions/session',
				TEXTS.openDefault,
				{ method: 'POST', body: JSON.stringify({ context: '' }) }
			);
			if (!session?.session_identifier || !session.ws_url) throw new Error(TEXTS.openDefault);
			this.sessionId = session.session_identifier;
			this.setRemaining(session.remaining_live_transcription_seconds_today);
			this.countdown = readRemaining(session.max_duration_seconds);
			checkpoint();
			await this.connect(session);
		} catch (error) {
			if (!(error instanceof Cancelled)) {
				console.error('Live transcription failed to start:', error);
				this.error = error instanceof Error && error.message ? error.message : TEXTS.startFailed;
			}
			await this.abandonStart();
		}
	}

	/** Opens the socket; resolves once it is open and the recorder runs. */
	private connect(session: SessionAnswer): Promise<void> {
		return new Promise((resolve, reject) => {
			const ws = this.deps.openSocket(session.ws_url!);
			ws.binaryType = 'arraybuffer';
			this.socket = ws;
			let opened = false;

			ws.onopen = () => {
				if (this.socket !== ws) return;
				if (this.destroyed || this.stopping) {
					reject(new Cancelled());
					return;
				}
				opened = true;
				const first: Record<string, unknown> = { token: session.token, model: session.model };
				if (this.vocabulary.length > 0) first.vocab = this.vocabulary;
				ws.send(JSON.stringify(first));

				const audio = this.audio!;
				audio.recorder.ondataavailable = (event: BlobEvent) => {
					if (!event.data || event.data.size === 0) return;
					this.chunks.push(event.data);
					if (this.socket && this.socket.readyState === WebSocket.OPEN)
						this.socket.send(event.data);
				};
				audio.recorder.onerror = (event) => {
					console.error('Live recorder error:', event);
					this.error = TEXTS.captureError;
					void this.stop();
				};
				this.startTime = this.deps.now();
				this.live = true;
				this.starting = false;
				this.startCountdown();
				try {
					audio.recorder.start(audio.timeslice);
				} catch (error) {
					this.live = false;
					this.starting = true;
					this.haltCountdown();
					reject(error);
					return;
				}
				resolve();
			};
			ws.onmessage = (event) => {
				if (this.socket === ws) this.receive(event.data);
			};
			ws.onerror = () => {
				if (this.socket !== ws) return;
				if (opened) this.error = TEXTS.socketError;
			};
			ws.onclose = (event) => {
				if (!opened) {
					if (this.socket === ws) reject(new Error(closeMessage(event.code, null)));
					return;
				}
				if (this.socket !== ws) return;
				if (!this.finished && !this.stopping) this.error = closeMessage(event.code, this.error);
				if (!this.finalising && this.sessionId) void this.finalise();
			};
		});
	}

	private receive(data: unknown): void {
		if (typeof data !== 'string') return;
		let message: unknown;
		try {
			message = JSON.parse(data);
		} catch (error) {
			console.warn('Unreadable live message skipped:', error);
			return;
		}
		if (typeof message !== 'object' || message === null || Array.isArray(message)) return;
		const { tokens, finished } = message as { tokens?: unknown; finished?: unknown };
		const list = (Array.isArray(tokens) ? tokens : []).filter(
			(t): t is LiveToken => typeof t === 'object' && t !== null && typeof t.text === 'string'
		);
		for (const token of list) {
			if (typeof token.language === 'string' && token.language) this.language = token.language;
		}
		const committed = list.filter((t) => t.is_committed === true);
		if (committed.length > 0) this.committed = [...this.committed, ...committed];
		this.provisional = list.filter((t) => t.is_committed !== true);
		if (finished === true) {
			this.finished = true;
			this.provisional = [];
			this.socket?.close(1000, 'finished');
			void this.finalise();
		}
	}

	private startCountdown(): void {
		this.haltCountdown();
		this.countdownTimer = setInterval(() => {
			if (this.startTime === null) return;
			this.countdown = countdownSeconds(this.remainingToday, this.deps.now() - this.startTime);
			if (this.countdown <= 0 && !this.stopping) void this.stop(true);
		}, COUNTDOWN_TICK_MS);
	}

	private haltCountdown(): void {
		if (this.countdownTimer !== null) clearInterval(this.countdownTimer);
		this.countdownTimer = null;
	}

	private haltFinishWait(): void {
		if (this.finishTimer !== null) clearTimeout(this.finishTimer);
		this.finishTimer = null;
	}

	/** Stops the recorder, waits for its last chunk, then releases the audio. */
	private stopAudio(): Promise<void> {
		if (this.audioStopped) return this.audioStopped;
		const audio = this.audio;
		if (!audio) return Promise.resolve();
		const drained =
			audio.drain && audio.recorder.state === 'recording'
				? audio.drain().catch((error) => console.warn('Draining the live recorder failed:', error))
				: Promise.resolve();
		this.audioStopped = drained.then(() => this.stopRecorder(audio));
		return this.audioStopped;
	}

	private stopRecorder(audio: LiveAudio): Promise<void> {
		return new Promise<void>((resolve) => {
			let done = false;
			const finish = () => {
				if (done) return;
				done = true;
				clearTimeout(guard);
				try {
					audio.stop();
				} catch (error) {
					console.warn('Releasing live audio failed:', error);
				}
				resolve();
			};
			// Some recorders never report their stop; do not hang the session on it.
			const guard = setTimeout(finish, RECORDER_STOP_TIMEOUT_MS);
			this.audioEndedAt ??= this.deps.now();
			if (audio.recorder.state === 'inactive') return finish();
			audio.recorder.addEventListener('stop', finish, { once: true });
			try {
				audio.recorder.stop();
			} catch {
				finish();
			}
		});
	}

	async stop(fromCountdown = false): Promise<void> {
		if (!(this.live || this.starting) || this.stopping) return;
		this.stopping = true;
		this.haltCountdown();
		if (fromCountdown) showToast(TEXTS.dailyLimit, 'warning');
		if (this.starting) return; // the start flow sees the flag and backs out
		await this.stopAudio();
		const ws = this.socket;
		if (this.finalising || this.socket === null) return;
		if (ws && ws.readyState === WebSocket.OPEN) {
			ws.send('');
			this.finishTimer = setTimeout(() => {
				this.finishTimer = null;
				if (this.socket === ws) ws.close(1000, 'client-stop');
				void this.finalise();
			}, FINISH_WAIT_MS);
		} else {
			ws?.close();
			await this.finalise();
		}
	}

	/**
	 * Stops as the "Arrêter" button does and resolves once the session is
	 * finalised (or abandoned, when it was still starting): leaving the screen
	 * keeps the live text.
	 */
	async stopAndFinish(): Promise<void> {
		await this.stop();
		// Several paths end a session (finished message, 4 s wait, socket close,
		// failed start); all of them end with the flags down.
		while (this.busy) await new Promise((resolve) => setTimeout(resolve, 100));
	}

	async finalise(): Promise<void> {
		const id = this.sessionId;
		if (!id || this.finalising || this.finalisedSession === id) return;
		this.finalisedSession = id;
		this.finalising = true;
		this.haltCountdown();
		this.haltFinishWait();
		try {
			await this.stopAudio();
			const type = this.audio?.mimeType || this.chunks[0]?.type || 'audio/webm';
			let blob = new Blob(this.chunks, { type });
			// Up to the end of the recording, not the service's last answer, so that
			// the duration is the length of the audio sent with it.
			const end = this.audioEndedAt ?? this.deps.now();
			const elapsed = this.startTime === null ? 0 : end - this.startTime;
			const duration = sessionDuration(elapsed, this.remainingToday);
			if (blob.size > 0 && isMp4Type(type)) {
				try {
					blob = await this.deps.repairMp4(blob);
				} catch (error) {
					console.warn('Could not clean up the live recording:', error);
				}
			}
			if (blob.size > 0 && type.includes('webm')) {
				try {
					blob = await this.deps.fixDuration(blob, Math.round(duration * 1000));
				} catch (error) {
					console.warn('Could not write the live recording duration:', error);
				}
			}
			const form = new FormData();
			form.append('text', transcriptText(this.committed));
			form.append('duration_seconds', String(duration));
			if (this.language) form.append('detected_language', this.language);
			if (blob.size > 0) {
				this.file = new File([blob], liveFileName(type, this.deps.now()), { type });
				form.append('audio_file', this.file);
			}
			try {
				const answer = await this.deps.request<{
					remaining_live_transcription_seconds_today?: number;
				}>(
					`/api/live-transcriptions/session/${encodeURIComponent(id)}/finalize`,
					TEXTS.finaliseDefault,
					{
						method: 'POST',
						body: form
					}
				);
				this.setRemaining(answer?.remaining_live_transcription_seconds_today);
				this.deps.refreshUsage().catch((error) => console.warn('Usage refresh failed:', error));
			} catch (error) {
				console.error('Live transcription finalisation failed:', error);
				this.error =
					error instanceof Error && error.message ? error.message : TEXTS.finaliseDefault;
			}
		} finally {
			this.socket = null;
			this.sessionId = null;
			this.live = false;
			this.stopping = false;
			this.starting = false;
			this.finalising = false;
			this.startTime = null;
			this.countdown = null;
			this.audio = null;
		}
	}

	/** A start that failed after opening things: undo them, tell the service to drop the session. */
	private async abandonStart(): Promise<void> {
		this.haltCountdown();
		const ws = this.socket;
		this.socket = null;
		if (ws && ws.readyState !== WebSocket.CLOSED) ws.close(1000, 'client-stop');
		const id = this.sessionId;
		this.sessionId = null;
		if (id) {
			this.deps
				.request(
					`/api/live-transcriptions/session/${encodeURIComponent(id)}/finalize`,
					TEXTS.discardDefault,
					{
						method: 'POST',
						body: JSON.stringify({
							text: '',
							duration_seconds: 0,
							detected_language: this.language || null
						}),
						suppressErrorMessage: true
					}
				)
				.catch((error) => console.warn('Discarding the live session failed:', error));
		}
		await this.stopAudio();
		this.audio = null;
		this.starting = false;
		this.live = false;
		this.stopping = false;
		this.startTime = null;
		this.countdown = null;
	}

	async copy(): Promise<void> {
		const text = transcriptText([...this.committed, ...this.provisional]);
		if (!text) {
			showToast(TEXTS.nothingToCopy, 'warning');
			return;
		}
		try {
			await this.deps.writeClipboard(text);
			showToast(TEXTS.copied, 'success');
		} catch (error) {
			console.warn('Clipboard write failed:', error);
			showToast(TEXTS.copyFailed, 'error');
		}
	}

	/** Leaving the screen: the socket's close event finalises an open session. */
	destroy(): void {
		this.destroyed = true;
		this.haltCountdown();
		this.haltFinishWait();
		const ws = this.socket;
		if (ws && (ws.readyState === WebSocket.OPEN || ws.readyState === WebSocket.CONNECTING)) {
			ws.close(1000, 'client-stop');
		}
		void this.stopAudio();
	}
}
