// The upload of a file to the service. It goes out through XMLHttpRequest
// rather than the request helper, because only that reports upload progress.
import { buildApiUrl, getAuthHeaders, mapApiError } from '$lib/api/client';
import { connectivity, ServiceUnreachableError } from '$lib/connectivity/connectivity.svelte';

export const MAX_UPLOAD_BYTES = 2147483648;
export const UPLOAD_ERROR_MESSAGE = 'Erreur lors du téléchargement du fichier';

/** The refusal of a file over 2 GiB, or null when its size is allowed. */
export function oversizeMessage(size: number): string | null {
	if (!(size > MAX_UPLOAD_BYTES)) return null;
	const gib = (size / 1024 ** 3).toFixed(2);
	return `Le fichier est trop volumineux (${gib} Go). La taille maximale autorisée est de 2 Go.`;
}

/** "réunion.final.mp3" → "réunion.final"; a name without extension stays whole. */
export function titleFromFileName(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

/** "12.35 Mo" style size: megabytes (2^20 bytes) with two decimals. */
export function megabytes(size: number): string {
	return (size / 1024 ** 2).toFixed(2);
}

export type XhrFactory = () => XMLHttpRequest;

function detailMessage(text: string): string | null {
	try {
		const data: unknown = JSON.parse(text);
		if (!data || typeof data !== 'object') return null;
		const detail = (data as { detail?: unknown }).detail;
		if (typeof detail === 'string' && detail !== '') return detail;
		if (detail && typeof detail === 'object') {
			const message = (detail as { message?: unknown }).message;
			if (typeof message === 'string' && message !== '') return message;
		}
	} catch {
		// Not JSON: the default message.
	}
	return null;
}

function parseJson(text: string): unknown {
	try {
		return text.trim() === '' ? null : JSON.parse(text);
	} catch {
		return null;
	}
}

/**
 * Sends the file as the multipart field "file" with the session's bearer
 * token. `onProgress` gets whole percents while the total is known. Rejects
 * with the answer's "detail", the default message, or the unreachable-service
 * message.
 */
export async function sendUpload(
	file: Blob & { name?: string },
	onProgress: (percent: number) => void,
	createXhr: XhrFactory = () => new XMLHttpRequest()
): Promise<void> {
	const auth = await getAuthHeaders();
	const form = new FormData();
	form.append('file', file, file.name ?? 'fichier');
	await new Promise<void>((resolve, reject) => {
		const xhr = createXhr();
		xhr.open('POST', buildApiUrl('/api/file'));
		for (const [key, value] of Object.entries(auth)) xhr.setRequestHeader(key, value);
		xhr.upload.onprogress = (event) => {
			if (event.lengthComputable && event.total > 0) {
				onProgress(Math.round((event.loaded / event.total) * 100));
			}
		};
		xhr.onload = () => {
			connectivity.reachable();
			if (xhr.status >= 200 && xhr.status < 300) {
				onProgress(100);
				resolve();
				return;
			}
			const text = typeof xhr.responseText === 'string' ? xhr.responseText : '';
			if (xhr.status === 401) {
				// Same rule as every other request: an expired session ends here.
				const error = { response: { status: 401, data: parseJson(text) } };
				void mapApiError(error, UPLOAD_ERROR_MESSAGE).then((message) => reject(new Error(message)));
				return;
			}
			reject(new Error(detailMessage(text) ?? UPLOAD_ERROR_MESSAGE));
		};
		xhr.onerror = () => {
			connectivity.unreachable();
			reject(new ServiceUnreachableError());
		};
		xhr.onabort = () => reject(new ServiceUnreachableError());
		xhr.send(form);
	});
}
