// Saving a downloaded answer as a file.

/**
 * The file name of a Content-Disposition header (filename* first), reduced to
 * its last path element; `fallback` when there is none.
 */
export function filenameFromDisposition(header: string | null, fallback: string): string {
	if (!header) return fallback;
	let name: string | null = null;
	const extended = /filename\*\s*=\s*(?:UTF-8'')?([^;]+)/i.exec(header);
	if (extended) {
		try {
			name = decodeURIComponent(extended[1].trim().replace(/^"|"$/g, ''));
		} catch {
			name = null;
		}
	}
	if (!name) {
		const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(header);
		if (plain) name = (plain[2] ?? plain[1]).trim();
	}
	// Only a plain name: no folders, no control characters.
	// eslint-disable-next-line no-control-regex
	const control = /[\u0000-\u001f\u007f]/g;
	const cleaned = ((name ?? '').split(/[\\/]/).pop() ?? '').replace(control, '');
	return cleaned === '' || cleaned === '.' || cleaned === '..' ? fallback : cleaned;
}

/**
 * Hands a blob to the web view's download handling under `name`; its address
 * stays valid for `keepMs` (a large recording may take longer to hand over).
 */
export function saveDownloadedFile(blob: Blob, name: string, keepMs = 1000): void {
	const url = URL.createObjectURL(blob);
	const link = document.createElement('a');
	link.href = url;
	link.download = name;
	link.rel = 'noopener';
	document.body.append(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), keepMs);
}
