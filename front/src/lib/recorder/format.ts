// Formatting shared by the capture screens.

const pad2 = (value: number) => String(value).padStart(2, '0');

/** 125.37 → "02:05.3": minutes, seconds, tenths, all floored. */
export function formatClock(seconds: number): string {
	const safe = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
	const tenthsTotal = Math.floor(safe * 10 + 1e-9);
	const minutes = Math.floor(tenthsTotal / 600);
	const secs = Math.floor((tenthsTotal % 600) / 10);
	return `${pad2(minutes)}:${pad2(secs)}.${tenthsTotal % 10}`;
}

const dateFormat = new Intl.DateTimeFormat('fr-FR', {
	month: 'short',
	day: 'numeric',
	year: 'numeric',
	hour: '2-digit',
	minute: '2-digit'
});

export function formatDate(epochMs: number): string {
	return dateFormat.format(new Date(epochMs));
}

/** Each run of characters that file systems refuse becomes one "-". */
export function sanitizeFileName(name: string): string {
	return name.replace(/[\\/:*?"<>|]+/g, '-');
}

export function extensionFor(mimeType: string): string {
	const base = (mimeType.split(';')[0] ?? '').trim().toLowerCase();
	switch (base) {
		case 'audio/webm':
			return 'webm';
		case 'audio/ogg':
			return 'ogg';
		case 'audio/wav':
			return 'wav';
		case 'audio/mpeg':
			return 'mp3';
		case 'audio/mp4':
			return 'm4a';
		case 'audio/aac':
			return 'aac';
		default:
			return 'webm';
	}
}

/** The name a downloaded recording gets; an extension already there is kept. */
export function downloadFileName(name: string, mimeType: string): string {
	const base = sanitizeFileName(name.trim()) || 'enregistrement';
	const extension = extensionFor(mimeType);
	return base.toLowerCase().endsWith('.' + extension) ? base : `${base}.${extension}`;
}
