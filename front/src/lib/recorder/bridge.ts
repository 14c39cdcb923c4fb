// Thin wrapper over the desktop host's recording commands; every call fails
// outside the desktop host.
import { invokeHost } from '$lib/platform/host';

export interface StopResult {
	file_path: string;
	ms_duration: number;
	mime_type: string;
}

/** A recording the host brought back at start, as it hands it over. */
export interface RecoveredFile {
	file_path: string;
	ms_duration: number;
	mime_type: string;
	/** Milliseconds since the epoch. */
	started_at: number;
	/** The notes and markers kept beside it while it ran, as the page wrote them. */
	notes: unknown;
}

/** A file without readable audio, moved to the "damaged" folder. */
export interface SetAsideFile {
	file_name: string;
	moved_to: string;
	reason: string;
}

export interface RecoveryReport {
	recordings: RecoveredFile[];
	set_aside: SetAsideFile[];
}

export const recordingBridge = {
	async canRecord(): Promise<boolean> {
		return (await invokeHost<boolean>('can_record')) === true;
	},
	listAudioDevices(): Promise<unknown> {
		return invokeHost('list_audio_devices');
	},
	async startRecording(includeSystemAudio = false): Promise<void> {
		await invokeHost('start_recording', { includeSystemAudio });
	},
	stopRecording(): Promise<StopResult> {
		return invokeHost<StopResult>('stop_recording');
	},
	async pauseRecording(): Promise<void> {
		await invokeHost('pause_recording');
	},
	async resumeRecording(): Promise<void> {
		await invokeHost('resume_recording');
	},
	getRecordingStatus(): Promise<unknown> {
		return invokeHost('get_recording_status');
	},
	readRecordingFile(filePath: string): Promise<string> {
		return invokeHost<string>('read_recording_file', { filePath });
	},
	/** Where the page streams the file from the host, with range requests. */
	async recordingFileUrl(filePath: string): Promise<string> {
		const url = await invokeHost<unknown>('recording_file_url', { filePath });
		if (typeof url !== 'string' || url === '') throw new Error('No address for the recording');
		return url;
	},
	async deleteRecordingFile(filePath: string): Promise<void> {
		await invokeHost('delete_recording_file', { filePath });
	},
	readRecordingsIndex(): Promise<string> {
		return invokeHost<string>('read_recordings_index');
	},
	async writeRecordingsIndex(data: string): Promise<void> {
		await invokeHost('write_recordings_index', { data });
	},
	/** What the host recovered at start and the index does not hold yet; the damaged files on the first call only. */
	async takeRecoveredRecordings(): Promise<RecoveryReport> {
		const report = await invokeHost<Partial<RecoveryReport> | null>('take_recovered_recordings');
		return {
			recordings: Array.isArray(report?.recordings) ? report.recordings : [],
			set_aside: Array.isArray(report?.set_aside) ? report.set_aside : []
		};
	},
	/** Keeps the running recording's notes and markers on disk beside it. */
	async writeRecordingNotes(data: string): Promise<void> {
		await invokeHost('write_recording_notes', { data });
	},
	/** Renames an unreadable index aside; its new name, or null when there was none. */
	async setAsideRecordingsIndex(): Promise<string | null> {
		const name = await invokeHost<string | null>('set_aside_recordings_index');
		return typeof name === 'string' ? name : null;
	}
};

export function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
	const binary = atob(base64);
	const bytes = new Uint8Array(binary.length);
	for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
	return bytes;
}

export function base64ToBlob(base64: string, type = 'audio/wav'): Blob {
	return new Blob([base64ToBytes(base64)], { type });
}

export function blobBytes(blob: Blob): Promise<ArrayBuffer> {
	if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
	// Older web views lack Blob.arrayBuffer.
	return new Promise((resolve, reject) => {
		const reader = new FileReader();
		reader.onload = () => resolve(reader.result as ArrayBuffer);
		reader.onerror = () => reject(reader.error);
		reader.readAsArrayBuffer(blob);
	});
}

export async function blobToBase64(blob: Blob): Promise<string> {
	const bytes = new Uint8Array(await blobBytes(blob));
	let binary = '';
	const step = 0x8000;
	for (let i = 0; i < bytes.length; i += step) {
		binary += String.fromCharCode(...bytes.subarray(i, i + step));
	}
	return btoa(binary);
}
