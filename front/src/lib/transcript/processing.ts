// Progress shown while the service transcribes: an estimate from past jobs,
// a 100 ms clock from the creation time and a 2 s status poll. Every timer
// belongs to one tracker and goes away together on stop().

export const MIN_TOTAL_SECONDS = 20;
export const CLOCK_MS = 100;
export const POLL_MS = 2000;
export const REFRESH_PAUSE_MS = 500;
/** The clock's first value, before any tick. */
export const CLOCK_START = 0.01;

/** Processing seconds for `minutes` of audio, from [minutes, seconds] pairs; at least 20 s. */
export function estimatedTotalSeconds(minutes: number, table: unknown): number {
	let audio = 0;
	let spent = 0;
	if (Array.isArray(table)) {
		for (const pair of table) {
			if (!Array.isArray(pair)) continue;
			audio += Number(pair[0]) || 0;
			spent += Number(pair[1]) || 0;
		}
	}
	const estimate = audio > 0 ? minutes * (spent / audio) : 0;
	return Math.max(Number.isFinite(estimate) ? estimate : 0, MIN_TOTAL_SECONDS);
}

/** Seconds since `start`, never past `total` nor below 0. */
export function elapsedSeconds(nowMs: number, startMs: number, total: number): number {
	if (!Number.isFinite(startMs)) return 0;
	return Math.min(total, Math.max(0, (nowMs - startMs) / 1000));
}

export function progressLabel(elapsed: number, total: number): string {
	const percent = total > 0 ? Math.floor((elapsed / total) * 100) : 0;
	return `${Math.min(100, percent)}% complete`;
}

export function isFinishing(elapsed: number, total: number): boolean {
	return total > 0 && elapsed / total >= 0.99;
}

export interface ProcessingRequests {
	processingTimes(minutes: number): Promise<unknown>;
	status(identifier: string): Promise<{ status?: string } | null>;
	refresh(identifier: string): Promise<unknown>;
}

export interface ProcessingTarget {
	identifier: string;
	createdAt: string;
	minutes: number;
}

/** Runs the clock and the poll for one processing transcript at a time. */
export class ProcessingTracker {
	elapsed = CLOCK_START;
	total = CLOCK_START;
	private clock: ReturnType<typeof setInterval> | null = null;
	private poll: ReturnType<typeof setInterval> | null = null;
	private pause: ReturnType<typeof setTimeout> | null = null;
	// Bumped on every stop(), so that answers of an older run are dropped.
	private run = 0;

	constructor(
		private readonly requests: ProcessingRequests,
		private readonly onTick: (elapsed: number, total: number) => void,
		private readonly onDone: (document: unknown) => void,
		private readonly now: () => number = Date.now
	) {}

	stop(): void {
		this.run++;
		if (this.clock) clearInterval(this.clock);
		if (this.poll) clearInterval(this.poll);
		if (this.pause) clearTimeout(this.pause);
		this.clock = this.poll = this.pause = null;
	}

	/** Stops what runs, resets the clock and starts again for `target`. */
	async start(target: ProcessingTarget): Promise<void> {
		this.stop();
		const run = this.run;
		this.elapsed = this.total = CLOCK_START;
		this.onTick(this.elapsed, this.total);
		let table: unknown;
		try {
			table = await this.requests.processingTimes(Math.floor(target.minutes || 0));
		} catch {
			// Without an estimate, neither clock nor poll: the realtime push remains.
			return;
		}
		if (run !== this.run) return;
		this.total = estimatedTotalSeconds(Math.floor(target.minutes || 0), table);
		const startMs = Date.parse(target.createdAt);
		const tick = () => {
			this.elapsed = elapsedSeconds(this.now(), startMs, this.total);
			this.onTick(this.elapsed, this.total);
		};
		tick();
		this.clock = setInterval(tick, CLOCK_MS);
		const check = () => void this.checkStatus(target.identifier, run);
		this.poll = setInterval(check, POLL_MS);
		check();
	}

	private async checkStatus(identifier: string, run: number): Promise<void> {
		let status: string | undefined;
		try {
			status = (await this.requests.status(identifier))?.status;
		} catch {
			if (run === this.run) this.stop();
			return;
		}
		if (run !== this.run || (status !== 'completed' && status !== 'failed')) return;
		this.stop();
		const refreshRun = this.run;
		this.pause = setTimeout(async () => {
			this.pause = null;
			try {
				const document = await this.requests.refresh(identifier);
				if (refreshRun === this.run) this.onDone(document);
			} catch {
				// The request helper has shown its message; polling is over.
			}
		}, REFRESH_PAUSE_MS);
	}
}
