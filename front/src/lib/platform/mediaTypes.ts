// Audio types for the web view's media recorder, best first: one list for every
// capture screen.

/** The first type the media recorder accepts, or null for its default. */
export function firstSupportedType(candidates: readonly string[]): string | null {
	if (typeof MediaRecorder === 'undefined' || typeof MediaRecorder.isTypeSupported !== 'function')
		return null;
	return candidates.find((type) => MediaRecorder.isTypeSupported(type)) ?? null;
}

export const HOST_RECORDER_TYPES = [
	'audio/webm;codecs=opus',
	'audio/webm',
	'audio/mp4',
	'audio/ogg'
] as const;

export const BROWSER_RECORDER_TYPES = [
	'audio/webm;codecs=opus',
	'audio/webm',
	'audio/mp4',
	'audio/aac',
	'audio/ogg',
	'audio/wav'
] as const;
