// The debug folder export: the form check, phase labels, progress and sizes.

export const EXPORT_FORM_REFUSED =
	'Saisissez soit un Folder ID, soit un Folder Name (un seul des deux).';

/** The start body, or null when not exactly one of the two fields is given. */
export function exportBody(folderId: string, folderName: string, includeAudio: boolean) {
	const idText = folderId.trim();
	const hasId = idText !== '';
	const hasName = folderName !== '';
	if (hasId === hasName) return null;
	if (hasId) {
		const id = Number(idText);
		if (!Number.isInteger(id) || id <= 0) return null;
		return { folder_id: id, folder_name: null, include_audio: includeAudio };
	}
	return { folder_id: null, folder_name: folderName, include_audio: includeAudio };
}

const PHASES: Record<string, string> = {
	queued: 'En attente',
	collecting: 'Collecte',
	writing_metadata: 'Transcriptions',
	fetching_audio: 'Génération',
	finalizing: 'Finalisation',
	downloading: 'Téléchargement',
	saving: 'Enregistrement',
	completed: 'Terminé',
	failed: 'Erreur',
	error: 'Erreur'
};

export const phaseLabel = (phase: unknown) =>
	(typeof phase === 'string' && PHASES[phase]) || 'Inactif';

/** Rounded and kept within 0..100. */
export const clampProgress = (value: unknown) => {
	const n = Math.round(Number(value));
	return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
};

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
export function formatSize(bytes: number): string {
	if (!(bytes > 0)) return '0 B';
	let value = bytes;
	let unit = 0;
	while (value >= 1024 && unit < UNITS.length - 1) {
		value /= 1024;
		unit++;
	}
	const text = unit > 0 && value < 10 ? value.toFixed(1) : String(Math.round(value));
	return `${text} ${UNITS[unit]}`;
}

export interface ExportJob {
	job_id: string;
	status: string;
	phase?: string | null;
	message?: string | null;
	progress_pct?: number | null;
	zip_filename?: string | null;
	download_token?: string | null;
	error?: string | null;
}

export const exportFileName = (job: ExportJob) =>
	job.zip_filename || `debug-export-${job.job_id}.zip`;
