// The player's clock, duration and buffer rules.

/** "m:ss"; "0:00" for negative or non-numeric values. */
export function formatPlayerTime(seconds: unknown): string {
	const value =
		typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
	const whole = Math.floor(value);
	return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The element's duration when it knows one, else the larger of the metadata's and the element's. */
export function shownDuration(
	elementDuration: number,
	metadataDuration: number | undefined
): number {
	if (Number.isFinite(elementDuration) && elementDuration > 0) return elementDuration;
	const element = Number.isFinite(elementDuration) ? elementDuration : 0;
	return Math.max(Number(metadataDuration) || 0, element);
}

/** End of the last buffered range as a percentage of the element's duration, at most 100. */
export function bufferedPercent(buffered: TimeRanges | null, elementDuration: number): number {
	if (!buffered || buffered.length === 0) return 0;
	if (!Number.isFinite(elementDuration) || elementDuration <= 0) return 0;
	return Math.min(100, (buffered.end(buffered.length - 1) / elementDuration) * 100);
}

/** A jump of `delta` seconds kept inside the audio. */
export function jumpTarget(current: number, delta: number, duration: number): number {
	const target = current + delta;
	return Math.max(
		0,
		Number.isFinite(duration) && duration > 0 ? Math.min(duration, target) : target
	);
}
