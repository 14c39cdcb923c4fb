// Transcripts whose content is being saved from this page. While one is, a
// pushed update must not put the service's older content over the newer
// local one (the save that follows carries it anyway).
const pending = new Map<string, number>();

export function beginContentSave(identifier: string): void {
	pending.set(identifier, (pending.get(identifier) ?? 0) + 1);
}

export function endContentSave(identifier: string): void {
	const left = (pending.get(identifier) ?? 1) - 1;
	if (left > 0) pending.set(identifier, left);
	else pending.delete(identifier);
}

export const isContentSavePending = (identifier: string): boolean => pending.has(identifier);
