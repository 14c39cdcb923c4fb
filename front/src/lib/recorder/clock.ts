// The capture clock: elapsed = (now - base) / 1000 every 100 ms, with the base
// moved back by what was already elapsed so that a resumed clock continues.
export class ClockTimer {
	private timer: ReturnType<typeof setInterval> | null = null;
	private base: number | null = null;

	constructor(
		private readonly onTick: (seconds: number) => void,
		private readonly now: () => number = () => Date.now()
	) {}

	start(keptSeconds: number): void {
		this.stop();
		const base = this.now() - keptSeconds * 1000;
		this.base = base;
		this.onTick(keptSeconds);
		this.timer = setInterval(() => this.onTick((this.now() - base) / 1000), 100);
	}

	/** Stops and reports the exact elapsed time; null when not running. */
	pause(): number | null {
		if (!this.timer || this.base === null) return null;
		const seconds = (this.now() - this.base) / 1000;
		this.stop();
		this.onTick(seconds);
		return seconds;
	}

	stop(): void {
		if (this.timer) clearInterval(this.timer);
		this.timer = null;
		this.base = null;
	}
}
