// Arithmetic of the body's scroll indicator.

export const HIDE_AFTER_MS = 800;

/** How far the thumb (20 % of the bar high) moves, in percent of its own height. */
export function thumbShift(scrollTop: number, scrollHeight: number, clientHeight: number): number {
	const range = scrollHeight - clientHeight;
	const percent = range > 0 ? (scrollTop / range) * 100 : 0;
	return Math.min(400, Math.max(0, percent * 4));
}

/** The scroll position for a pointer `offset` px down a bar `barHeight` px high. */
export function scrollTopFor(
	offset: number,
	barHeight: number,
	scrollHeight: number,
	clientHeight: number
): number {
	const ratio = barHeight > 0 ? Math.min(1, Math.max(0, offset / barHeight)) : 0;
	return ratio * Math.max(0, scrollHeight - clientHeight);
}
