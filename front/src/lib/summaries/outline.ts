// The summary outline: sections with sub-titles, edited by pure operations
// that each return a new outline and leave the given one untouched.

export interface OutlineSection {
	title: string;
	subtitles: string[];
}

export type Outline = OutlineSection[];

export const defaultOutline = (): Outline => [
	{ title: 'Titre', subtitles: ['Sous titre', 'Sous titre 2'] }
];

export const NEW_SECTION_TITLE = 'Nouveau Titre';
export const NEW_SUBTITLE = 'Nouveau sous-titre';

const replaceAt = (outline: Outline, index: number, section: OutlineSection): Outline =>
	outline.map((s, i) => (i === index ? section : s));

export const addSection = (outline: Outline): Outline => [
	...outline,
	{ title: NEW_SECTION_TITLE, subtitles: [] }
];

export const removeSection = (outline: Outline, index: number): Outline =>
	outline.filter((_, i) => i !== index);

export const renameSection = (outline: Outline, index: number, title: string): Outline =>
	outline[index] ? replaceAt(outline, index, { ...outline[index], title }) : outline;

/** Swaps a section with its neighbour above (-1) or below (+1); nothing past either end. */
export function moveSection(outline: Outline, index: number, direction: -1 | 1): Outline {
	const other = index + direction;
	if (!outline[index] || !outline[other]) return outline;
	const next = [...outline];
	[next[index], next[other]] = [next[other], next[index]];
	return next;
}

export const addSubtitle = (outline: Outline, index: number): Outline =>
	outline[index]
		? replaceAt(outline, index, {
				...outline[index],
				subtitles: [...outline[index].subtitles, NEW_SUBTITLE]
			})
		: outline;

export const removeSubtitle = (outline: Outline, index: number, at: number): Outline =>
	outline[index]
		? replaceAt(outline, index, {
				...outline[index],
				subtitles: outline[index].subtitles.filter((_, i) => i !== at)
			})
		: outline;

export const renameSubtitle = (
	outline: Outline,
	index: number,
	at: number,
	text: string
): Outline =>
	outline[index] && at < outline[index].subtitles.length
		? replaceAt(outline, index, {
				...outline[index],
				subtitles: outline[index].subtitles.map((s, i) => (i === at ? text : s))
			})
		: outline;

/** Sections plus sub-titles, as the preview counts them. */
export const entryCount = (outline: Outline): number =>
	outline.reduce((n, section) => n + 1 + section.subtitles.length, 0);

const DEFAULT_TITLES = new Set(['titre', 'sous titre', 'sous titre 2']);

/** "Titre", "Sous-titre 2", "SOUS_TITRE" … : a title the user has not written yet. */
export function isDefaultTitle(text: string): boolean {
	const plain = text
		.normalize('NFD')
		.replace(/\p{M}/gu, '')
		.replace(/[-_]/g, ' ')
		.replace(/\s+/g, ' ')
		.trim()
		.toLowerCase();
	return DEFAULT_TITLES.has(plain);
}

export const hasDefaultTitles = (outline: Outline): boolean =>
	outline.some((s) => isDefaultTitle(s.title) || s.subtitles.some(isDefaultTitle));

/** A list of sections from outside (the service, a template); null when it is not one. */
export function outlineFrom(value: unknown): Outline | null {
	if (!Array.isArray(value)) return null;
	const sections: Outline = [];
	for (const item of value) {
		if (typeof item !== 'object' || item === null) return null;
		const { title, subtitles } = item as { title?: unknown; subtitles?: unknown };
		if (typeof title !== 'string') return null;
		const subs = Array.isArray(subtitles) ? subtitles.filter((s) => typeof s === 'string') : [];
		sections.push({ title, subtitles: subs });
	}
	return sections;
}
