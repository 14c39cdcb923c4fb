// What the recorder needs from a mobile native shell: its files, its voice
// recorder and a few system services. No shell ships with this product, so the
// default adapter has none of them; tests may install a fake with
// `setMobileRecordingShell`.

export type ShellRecorderStatus = 'RECORDING' | 'PAUSED' | 'NONE';

export interface MobileRecordingShell {
	platform: 'android' | 'ios';
	/** Paths are relative to the shell's data directory. */
	files: {
		mkdir(path: string): Promise<void>;
		readFile(path: string): Promise<string>;
		writeFile(path: string, base64: string): Promise<void>;
		readText(path: string): Promise<string>;
		writeText(path: string, text: string): Promise<void>;
		deleteFile(path: string): Promise<void>;
		/** Deletes a file given by the recorder's own (absolute) path. */
		deleteNative(path: string): Promise<void>;
		/** The web-view address of a native file path. */
		webViewUrl(path: string): string;
	};
	recorder: {
		canRecord(): Promise<boolean>;
		hasPermission(): Promise<boolean>;
		requestPermission(): Promise<boolean>;
		start(options: { directory: string }): Promise<void>;
		stop(): Promise<{ path?: string; msDuration?: number; mimeType?: string }>;
		pause(): Promise<boolean>;
		resume(): Promise<boolean>;
		status(): Promise<ShellRecorderStatus>;
	};
	/** Android only. */
	foregroundService?: {
		requestPermission(): Promise<void>;
		start(options: { id: number; smallIcon: string; title: string; body: string }): Promise<void>;
		stop(): Promise<void>;
	};
	notifications: {
		requestPermission(): Promise<void>;
		createChannel(options: {
			id: string;
			name: string;
			importance: 'default';
			vibration: boolean;
		}): Promise<void>;
	};
	openAppSettings(): Promise<void>;
	shareFile(name: string, base64: string, mimeType: string): Promise<void>;
}

export let mobileRecordingShell: MobileRecordingShell | null = null;

export function setMobileRecordingShell(shell: MobileRecordingShell | null): void {
	mobileRecordingShell = shell;
}

export function requireMobileShell(): MobileRecordingShell {
	if (!mobileRecordingShell) throw new Error('Mobile shell recorder not available');
	return mobileRecordingShell;
}
