// The desktop host's self-update: ask whether a newer version is offered,
// download and install it while following its progress, then relaunch.
import { isDesktopHost } from '$lib/platform/environment';
import { invokeHost, listenHost } from '$lib/platform/host';

/** Where the host reports download progress. */
export const UPDATE_PROGRESS_EVENT = 'updater-download-progress';

export interface UpdateOffer {
	version: string;
	currentVersion: string;
	date: string;
	notes: string;
}

/** The offered update, or null when the running version is the latest (or
 * outside the desktop host). Host failures reach the caller. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
	if (!isDesktopHost()) return null;
	const answer = await invokeHost<Record<string, unknown> | null>('updater.check');
	if (!answer || typeof answer !== 'object' || typeof answer.version !== 'string') return null;
	const text = (value: unknown) => (typeof value === 'string' ? value : '');
	return {
		version: answer.version,
		currentVersion: text(answer.current_version),
		date: text(answer.date),
		notes: text(answer.notes)
	};
}

/** Turns the host's progress reports into a percentage: the first report
 * gives the total length, each later one adds its chunk. */
export class DownloadProgress {
	private total: number | null = null;
	private received = 0;
	private started = false;

	/** The rounded percentage after `report`, or null while the total is unknown. */
	add(report: unknown): number | null {
		const record =
			typeof report === 'object' && report !== null ? (report as Record<string, unknown>) : {};
		const data =
			typeof record.data === 'object' && record.data !== null
				? (record.data as Record<string, unknown>)
				: {};
		if (!this.started) {
			this.started = true;
			const length = data.contentLength;
			this.total = typeof length === 'number' && length > 0 ? length : null;
		} else if (typeof data.chunkLength === 'number' && data.chunkLength > 0) {
			this.received += data.chunkLength;
		}
		if (record.event === 'Finished') return 100;
		return this.percent();
	}

	percent(): number | null {
		if (!this.total) return null;
		return Math.min(100, Math.round((this.received / this.total) * 100));
	}
}

/** Downloads and installs the offered update, calling `onPercent` as the
 * download goes, then asks the host to relaunch. The subscription is made
 * before the download starts so that no report is missed. */
export async function installUpdate(onPercent: (percent: number) => void): Promise<void> {
	const progress = new DownloadProgress();
	const unlisten = await listenHost(UPDATE_PROGRESS_EVENT, (report) => {
		const percent = progress.add(report);
		if (percent !== null) onPercent(percent);
	});
	try {
		await invokeHost('updater.download_and_install');
	} finally {
		unlisten();
	}
	onPercent(100);
	await invokeHost('process.restart');
}
