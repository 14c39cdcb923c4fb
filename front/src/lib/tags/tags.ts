// Tags: the colours offered, client-made identifiers, what the picker suggests
// and the changes to a selection.
export interface Tag {
	identifier: string;
	tag: string;
	color: string;
}

export const TAG_COLORS = ['blue', 'green', 'red', 'yellow', 'pink', 'gray'] as const;
export const NEW_TAG_COLOR = 'blue';

/** Dot and chip colours; a colour name the service invents falls back to gray. */
const SWATCHES: Record<string, { dot: string; chip: string; text: string }> = {
	blue: { dot: '#3b82f6', chip: '#dbeafe', text: '#1e40af' },
	green: { dot: '#22c55e', chip: '#dcfce7', text: '#166534' },
	red: { dot: '#ef4444', chip: '#fee2e2', text: '#991b1b' },
	yellow: { dot: '#eab308', chip: '#fef9c3', text: '#854d0e' },
	pink: { dot: '#ec4899', chip: '#fce7f3', text: '#9d174d' },
	gray: { dot: '#6b7280', chip: '#f3f4f6', text: '#374151' }
};

export function swatch(color: string | undefined): { dot: string; chip: string; text: string } {
	return SWATCHES[color ?? ''] ?? SWATCHES.gray;
}

/**
 * A random base-36 identifier: the characters from index 7 of a random
 * fraction written in base 36. Fractions with a short writing give nothing
 * there, and two tags must never share one, so those draws are tried again.
 */
export function newTagId(taken: Iterable<string> = [], random: () => number = Math.random): string {
	const used = new Set(taken);
	for (let attempt = 0; attempt < 100; attempt++) {
		const id = random().toString(36).substring(7);
		if (id && !used.has(id)) return id;
	}
	// Only a broken random source gets here.
	let n = used.size;
	while (used.has(`tag${n}`)) n++;
	return `tag${n}`;
}

/** The tag typed in the picker, or null when the text is blank. */
export function typedTag(text: string, taken: Iterable<string>, random?: () => number): Tag | null {
	const trimmed = text.trim();
	if (!trimmed) return null;
	return { identifier: newTagId(taken, random), tag: trimmed, color: NEW_TAG_COLOR };
}

/** Keeps only well-formed tags (the service's lists are outside input). */
export function cleanTags(value: unknown): Tag[] {
	if (!Array.isArray(value)) return [];
	const out: Tag[] = [];
	for (const item of value) {
		if (typeof item !== 'object' || item === null) continue;
		const t = item as Record<string, unknown>;
		if (typeof t.tag !== 'string') continue;
		out.push({
			identifier:
				typeof t.identifier === 'string' || typeof t.identifier === 'number'
					? String(t.identifier)
					: '',
			tag: t.tag,
			color: typeof t.color === 'string' ? t.color : NEW_TAG_COLOR
		});
	}
	return out;
}

/** The user's tags not already applied, compared by their text. */
export function suggestionsFor(userTags: readonly Tag[], selected: readonly Tag[]): Tag[] {
	const applied = new Set(selected.map((t) => t.tag.trim()));
	return userTags.filter((t) => !applied.has(t.tag.trim()));
}

export const withTag = (list: readonly Tag[], tag: Tag): Tag[] =>
	list.some((t) => t.identifier === tag.identifier) ? [...list] : [...list, tag];

export const withoutTag = (list: readonly Tag[], identifier: string): Tag[] =>
	list.filter((t) => t.identifier !== identifier);

export const recolored = (list: readonly Tag[], identifier: string, color: string): Tag[] =>
	list.map((t) => (t.identifier === identifier ? { ...t, color } : t));
