// The export dialog's formats, languages and button text.
export const EXPORT_FORMATS = [
	{ value: 'pdf', label: 'Fichier PDF', extension: '.pdf' },
	{ value: 'docx', label: 'Fichier Word', extension: '.docx' },
	{ value: 'md', label: 'Fichier Markdown', extension: '.md' },
	{ value: 'txt', label: 'Fichier texte', extension: '.txt' },
	// Made here from the open document, without the service.
	{ value: 'srt', label: 'Sous-titres SubRip', extension: '.srt' },
	{ value: 'vtt', label: 'Sous-titres WebVTT', extension: '.vtt' }
] as const;

export type ExportFormat = (typeof EXPORT_FORMATS)[number]['value'];

export const isSubtitleFormat = (format: string): format is 'srt' | 'vtt' =>
	format === 'srt' || format === 'vtt';

export const EXPORT_LANGUAGES = [
	{ value: 'en', label: 'Anglais (en)' },
	{ value: 'fr', label: 'Français (fr)' },
	{ value: 'es', label: 'Espagnol (es)' },
	{ value: 'de', label: 'Allemand (de)' },
	{ value: 'it', label: 'Italien (it)' },
	{ value: 'pt', label: 'Portugais (pt)' },
	{ value: 'nl', label: 'Néerlandais (nl)' }
] as const;

export const originalLanguageLabel = (detected: string | undefined) =>
	detected ? `Langue originale (${detected})` : 'Langue originale';

/** A chosen language other than the detected one (or none detected) means a translation. */
export function exportButtonLabel(running: boolean, language: string, detected?: string): string {
	if (!running) return 'Télécharger';
	const chosen = language.trim().toLowerCase();
	const original = (detected ?? '').trim().toLowerCase();
	const translating = chosen !== '' && (original === '' || chosen !== original);
	return translating ? 'Traduction en cours...' : 'Téléchargement...';
}
