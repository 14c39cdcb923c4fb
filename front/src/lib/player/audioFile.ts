// Fetching the audio as a file: the prefetch outside the desktop host and the download.

/** Reads the whole audio into an object URL; the caller revokes it. */
export async function prefetchAudio(url: string, signal: AbortSignal): Promise<string> {
	const response = await fetch(url, {
		cache: 'force-cache',
		mode: 'cors',
		credentials: 'omit',
		signal
	});
	if (!response.ok) throw new Error(`Audio prefetch failed (${response.status})`);
	const blob = await response.blob();
	const type = response.headers.get('Content-Type') || 'audio/mpeg';
	return URL.createObjectURL(new File([blob], 'audio', { type }));
}

/** The audio URL's last path segment, ".mp3" added when it has no extension. */
export function audioFileName(url: string): string {
	let last = '';
	try {
		last = decodeURIComponent(new URL(url, 'http://localhost').pathname.split('/').pop() ?? '');
	} catch {
		last = '';
	}
	// Only a plain name: no folders, no control characters.
	// eslint-disable-next-line no-control-regex
	last = last.replace(/[\\/\u0000-\u001f]/g, '');
	if (!last) return 'norvane-audio.mp3';
	return last.includes('.') ? last : `${last}.mp3`;
}
