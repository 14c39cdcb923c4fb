// Subtitle clocks: "HH:MM:SS,mmm" (SubRip) and "HH:MM:SS.mmm" (WebVTT), hours
// growing past two digits when they must.

export type SubtitleFormat = 'srt' | 'vtt';

export function subtitleTime(seconds: number, format: SubtitleFormat): string {
	const total = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) * 1000));
	const ms = total % 1000;
	const s = Math.floor(total / 1000) % 60;
	const m = Math.floor(total / 60000) % 60;
	const h = Math.floor(total / 3600000);
	const two = (n: number) => String(n).padStart(2, '0');
	return `${two(h)}:${two(m)}:${two(s)}${format === 'srt' ? ',' : '.'}${String(ms).padStart(3, '0')}`;
}
