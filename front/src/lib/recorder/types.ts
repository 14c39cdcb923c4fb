export interface RecordingNote {
	id: string;
	/** Seconds into the recording. */
	timestamp: number;
	text: string;
	/** Milliseconds since the epoch. */
	createdAt: number;
}

export interface RecordingFlag {
	id: string;
	timestamp: number;
	label: string;
}

export interface LocalRecording {
	id: string;
	name: string;
	duration: number;
	createdAt: number;
	waveform: number[];
	notes: RecordingNote[];
	flags: RecordingFlag[];
	mimeType: string;
	filePath?: string;
	blob?: Blob;
	/**
	 * Desktop host only, filled in by get and never stored: where the page
	 * streams the audio from, so a long recording is never read whole.
	 */
	audioUrl?: string;
	/** Brought back after an interruption and not opened since: the list marks it. */
	recovered?: boolean;
}

/** What the recorder hands to `localRecordings.save`. */
export interface RecordingInput {
	id?: string;
	name: string;
	duration: number;
	waveform?: number[];
	notes?: RecordingNote[];
	flags?: RecordingFlag[];
	mimeType?: string;
	filePath?: string;
	blob?: Blob;
	/** Milliseconds since the epoch; the save time when absent. */
	createdAt?: number;
	recovered?: boolean;
}

export interface TranscriptionEvent {
	type: 'note' | 'flag';
	timestamp: number;
	content: string;
	created_at: string;
}
