// What the page and the desktop host say to each other: the host's commands
// with their argument and result keys, the platform operations the page calls
// and the events the host emits. On the wire arguments are camelCase and
// result keys snake_case.
//
// The host keeps the same lists in src/lib/bridge_contract.h and its tests read
// the three lists below, one entry a line: keep that shape when editing.

export const hostCommands = {
	start_recording: { args: ['includeSystemAudio'], result: [] },
	stop_recording: { args: [], result: ['file_path', 'ms_duration', 'mime_type'] },
	pause_recording: { args: [], result: [] },
	resume_recording: { args: [], result: [] },
	get_recording_status: { args: [], result: [] },
	can_record: { args: [], result: [] },
	list_audio_devices: { args: [], result: ['id', 'name', 'is_default', 'device_type'] },
	read_recording_file: { args: ['filePath'], result: [] },
	delete_recording_file: { args: ['filePath'], result: [] },
	recording_file_url: { args: ['filePath'], result: [] },
	read_recordings_index: { args: [], result: [] },
	write_recordings_index: { args: ['data'], result: [] },
	set_aside_recordings_index: { args: [], result: [] },
	start_live_stream: { args: ['includeSystemAudio'], result: ['sample_rate', 'channels'] },
	stop_live_stream: { args: [], result: [] },
	get_camera_debug_snapshot: { args: [], result: [] },
	write_recording_notes: { args: ['data'], result: [] },
	take_recovered_recordings: { args: [], result: ['recordings', 'set_aside'] }
} as const satisfies { [C in HostCommand]: CommandShape<C> };

export const hostOperations = {
	'opener.open': { args: ['path'], result: [] },
	'process.restart': { args: [], result: [] },
	'updater.check': { args: [], result: ['current_version', 'version', 'date', 'notes'] },
	'updater.download_and_install': { args: [], result: [] },
	'window.start_dragging': { args: [], result: [] },
	'window.close': { args: [], result: [] }
} as const satisfies { [O in HostOperation]: CommandShape<O> };

export const hostEvents = [
	'deep-link-received',
	'meeting-recording-suggested',
	'live-audio-chunk',
	'updater-download-progress',
	'window-close-requested',
	'recording-source-lost',
	'recording-source-restored',
	'recording-failed'
] as const;

/** "NONE", "RECORDING" or "PAUSED". */
export type RecordingStatus = 'NONE' | 'RECORDING' | 'PAUSED';

export interface FinishedRecording {
	file_path: string;
	ms_duration: number;
	mime_type: string;
}

export interface AudioDeviceInfo {
	id: number;
	name: string;
	is_default: boolean;
	device_type: 'microphone' | 'system_audio';
}

export interface LiveStreamInfo {
	sample_rate: number;
	channels: number;
}

/** A recording found at start that the index did not hold. */
export interface RecoveredRecording {
	file_path: string;
	ms_duration: number;
	mime_type: string;
	/** Milliseconds since the epoch, from the file name. */
	started_at: number;
	/** Cut short by a crash or a kill, then repaired. */
	interrupted: boolean;
	/** The notes and markers kept beside it while it ran, or null. */
	notes: { notes?: unknown; flags?: unknown } | null;
}

/** A file that could not be brought back, moved aside. */
export interface SetAsideRecording {
	file_name: string;
	moved_to: string;
	reason: string;
}

export interface RecoveryReport {
	recordings: RecoveredRecording[];
	set_aside: SetAsideRecording[];
}

export interface UpdateOfferAnswer {
	current_version: string;
	version: string;
	date: string;
	notes: string;
}

type NoArgs = Record<string, never>;

/** Each command's arguments and answer. */
export interface HostCommands {
	start_recording: { args: { includeSystemAudio: boolean }; result: null };
	stop_recording: { args: NoArgs; result: FinishedRecording };
	pause_recording: { args: NoArgs; result: null };
	resume_recording: { args: NoArgs; result: null };
	get_recording_status: { args: NoArgs; result: RecordingStatus };
	can_record: { args: NoArgs; result: boolean };
	list_audio_devices: { args: NoArgs; result: AudioDeviceInfo[] };
	/** The file's bytes in standard Base64. */
	read_recording_file: { args: { filePath: string }; result: string };
	delete_recording_file: { args: { filePath: string }; result: null };
	/** Where the page streams the file from, with range requests. */
	recording_file_url: { args: { filePath: string }; result: string };
	/** The stored index text, "[]" when none is stored. */
	read_recordings_index: { args: NoArgs; result: string };
	write_recordings_index: { args: { data: string }; result: null };
	/** The unreadable index's new name, or null when there was none. */
	set_aside_recordings_index: { args: NoArgs; result: string | null };
	start_live_stream: { args: { includeSystemAudio: boolean }; result: LiveStreamInfo };
	stop_live_stream: { args: NoArgs; result: null };
	get_camera_debug_snapshot: { args: NoArgs; result: string };
	/** The running recording's notes and markers as JSON object text. */
	write_recording_notes: { args: { data: string }; result: null };
	/** What the start-up recovery found that the index does not hold yet; the damaged files once. */
	take_recovered_recordings: { args: NoArgs; result: RecoveryReport };
}

/** The platform operations the page calls (the host allows a few more). */
export interface HostOperations {
	'opener.open': { args: { path: string }; result: null };
	'process.restart': { args: NoArgs; result: null };
	/** The offered update, or null when the running version is the latest. */
	'updater.check': { args: NoArgs; result: UpdateOfferAnswer | null };
	'updater.download_and_install': { args: NoArgs; result: null };
	'window.start_dragging': { args: NoArgs; result: null };
	'window.close': { args: NoArgs; result: null };
}

/** One progress report of an update download. */
export type UpdateProgressReport =
	| { event: 'Started'; data: { contentLength?: number } }
	| { event: 'Progress'; data: { chunkLength: number } }
	| { event: 'Finished' };

/** Each event's payload. */
export interface HostEvents {
	/** A "norvane" link, or an in-app path such as "/new?tab=record". */
	'deep-link-received': string;
	'meeting-recording-suggested': null;
	/** Base64 of little-endian 32-bit float mono samples at 16 kHz. */
	'live-audio-chunk': { data: string };
	'updater-download-progress': UpdateProgressReport;
	'window-close-requested': null;
	/** A source left the running recording empty. */
	'recording-source-lost': { source: 'microphone' | 'system_audio'; reason: 'no_audio' };
	/** A source told as lost delivers audio again. */
	'recording-source-restored': { source: 'microphone' | 'system_audio' };
	/** The file could no longer be written; the recording holds what was, up to then. */
	'recording-failed': { reason: 'disk_full' | 'write_failed' };
}

export type HostCommand = keyof HostCommands;
export type HostOperation = keyof HostOperations;
export type HostCall = HostCommand | HostOperation;
export type HostEvent = (typeof hostEvents)[number];

type Calls = HostCommands & HostOperations;
export type HostArgs<C extends HostCall> = Calls[C]['args'];
export type HostResult<C extends HostCall> = Calls[C]['result'];

type KeysOf<T> = T extends readonly unknown[]
	? never
	: T extends object
		? string extends keyof T
			? never
			: keyof T & string
		: never;
type ElementKeys<T> = T extends readonly (infer E)[] ? KeysOf<E> : KeysOf<NonNullable<T>>;

/** The runtime list entry of one call: the keys of its arguments and of its answer. */
interface CommandShape<C extends HostCall> {
	readonly args: readonly KeysOf<HostArgs<C>>[];
	readonly result: readonly ElementKeys<HostResult<C>>[];
}

// The lists name every key of the types and every event has a payload type:
// a mismatch fails the type check.
type Exactly<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type AllTrue<T> = false extends T ? false : true;
type ArgKeys<L> = L extends { readonly args: readonly (infer A)[] } ? A : never;
type ResultKeys<L> = L extends { readonly result: readonly (infer R)[] } ? R : never;
type Complete<L, K extends HostCall> = AllTrue<
	{
		[C in K]: C extends keyof L
			? AllTrue<
					| Exactly<ArgKeys<L[C]>, KeysOf<HostArgs<C>>>
					| Exactly<ResultKeys<L[C]>, ElementKeys<HostResult<C>>>
				>
			: false;
	}[K]
>;
const listsComplete: [
	Complete<typeof hostCommands, HostCommand>,
	Complete<typeof hostOperations, HostOperation>,
	Exactly<HostEvent, keyof HostEvents>
] = [true, true, true];
void listsComplete;
