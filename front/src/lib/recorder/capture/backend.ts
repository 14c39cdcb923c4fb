// One capture back-end per environment (desktop host, mobile shell, browser),
// the way localRecordings has one store per environment: the recorder's state
// calls these and never asks which environment it runs in.
/** What a stopped capture leaves: audio in memory (blob) or a host file (filePath). */
export interface CapturedAudio {
	duration: number;
	mimeType: string;
	blob?: Blob;
	filePath?: string;
}

export interface CaptureStart {
	/** The type the analytics see. */
	mimeType: string | null;
	/** What the level meter listens to: the capture's own stream, a stream of its own ('open'), or none. */
	meter: MediaStream | 'open' | null;
}

/** What a back-end reports when the system itself pauses, resumes or ends the capture. */
export interface CaptureHooks {
	status(): 'idle' | 'recording' | 'paused';
	systemPaused(): void;
	systemResumed(): void;
	systemEnded(): void;
	/** The microphone permission is refused: the user is shown how to allow it. */
	microphoneBlocked(): void;
	/** The capture cannot go on (a full disk): what it holds is stopped and saved. */
	captureFailed(): void;
	/** The microphone gives no sound (true) or gives it again (false); the capture goes on meanwhile. */
	microphoneSilent(silent: boolean): void;
}

export interface CaptureBackend {
	/** "native" for the mobile shell's recorder, "web" otherwise (analytics). */
	readonly mode: 'native' | 'web';
	/** The host can add the system's audio (calls, videos) to the microphone. */
	readonly offersSystemAudio: boolean;
	/** Only the microphone is recorded: the user is told before the first recording. */
	readonly microphoneOnly: boolean;
	/** Recordings play from an address rather than from memory. */
	readonly playsFromAddress: boolean;
	canRecord(): Promise<boolean>;
	/** Starts the capture; throws once the user has been told why it could not. */
	start(options: { includeSystemAudio: boolean }): Promise<CaptureStart>;
	/** False, after telling the user, when the recorder could not pause or resume. */
	hold(action: 'pause' | 'resume'): Promise<boolean>;
	/** Null, after telling the user, when nothing could be taken (the capture may still run). */
	stop(elapsed: number): Promise<CapturedAudio | null>;
	/** Releases what the capture holds; safe to call at any time. */
	release(): void;
	/** Keeps the running capture's notes and markers beside it, where it can (a crash does not take them away). */
	keepNotes?(data: string): Promise<void>;
	/** Hands a recording's audio to the user (download or share sheet). */
	deliver(fileName: string, blob: Blob, mimeType: string): Promise<void>;
	openSettings(): Promise<void>;
}

export const errorText = (error: unknown) =>
	typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
