// A draft is an upload made elsewhere (the desktop application), named by the
// "upload_id" query of the page.

/** The draft identifier of the address, or null when absent or blank. */
export function draftIdFromUrl(url: URL): string | null {
	const value = url.searchParams.get('upload_id');
	if (value === null) return null;
	const trimmed = value.trim();
	return trimmed === '' ? null : trimmed;
}

/** The address without "upload_id", or null when it holds none. */
export function withoutUploadId(url: URL): string | null {
	if (!url.searchParams.has('upload_id')) return null;
	const rest = new URL(url.href);
	rest.searchParams.delete('upload_id');
	return rest.pathname + rest.search + rest.hash;
}

export function draftReadyLabel(draftId: string): string {
	return `Brouillon prêt (${draftId.slice(0, 8)}...)`;
}
