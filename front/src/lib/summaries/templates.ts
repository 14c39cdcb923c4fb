// Summary templates: their order, and what saving or duplicating one means.
import { outlineFrom, type Outline } from './outline';

export interface SummaryTemplate {
	id: number | string;
	title: string;
	structure: Outline;
	custom_instructions: string | null;
	is_favorite: boolean;
}

/** Favourites first, the service's order otherwise. */
export const favouritesFirst = (templates: SummaryTemplate[]): SummaryTemplate[] =>
	[...templates].sort((a, b) => Number(b.is_favorite) - Number(a.is_favorite));

/** A template from the service's answer; null when it is not one. */
export function templateFrom(value: unknown): SummaryTemplate | null {
	if (typeof value !== 'object' || value === null) return null;
	const v = value as Record<string, unknown>;
	const structure = outlineFrom(v.structure);
	if ((typeof v.id !== 'number' && typeof v.id !== 'string') || typeof v.title !== 'string')
		return null;
	return {
		id: v.id,
		title: v.title,
		structure: structure ?? [],
		custom_instructions: typeof v.custom_instructions === 'string' ? v.custom_instructions : null,
		is_favorite: v.is_favorite === true
	};
}

export const templatesFrom = (value: unknown): SummaryTemplate[] =>
	Array.isArray(value)
		? value.map(templateFrom).filter((t): t is SummaryTemplate => t !== null)
		: [];

export const EMPTY_NAME = 'Le titre du modèle ne peut pas être vide.';
export const NAME_TAKEN = 'Un modèle avec ce titre existe déjà.';

export type SaveDecision =
	| { kind: 'refused'; message: string }
	| { kind: 'create'; title: string }
	| { kind: 'update'; id: SummaryTemplate['id']; title: string };

/**
 * Saving the dialog's outline: an update of the edited template (named by the
 * document title, or its own title when that is blank) or a new template
 * under `name`. Blank names and another template's title are refused here,
 * before any request.
 */
export function saveDecision(
	templates: SummaryTemplate[],
	editing: SummaryTemplate | null,
	name: string
): SaveDecision {
	const title = editing ? name.trim() || editing.title : name.trim();
	if (title === '') return { kind: 'refused', message: EMPTY_NAME };
	const taken = templates.some((t) => t.title === title && t.id !== editing?.id);
	if (taken) return { kind: 'refused', message: NAME_TAKEN };
	return editing ? { kind: 'update', id: editing.id, title } : { kind: 'create', title };
}

export const templateBody = (title: string, outline: Outline, instructions: string) => ({
	title,
	structure: outline,
	custom_instructions: instructions.trim() === '' ? null : instructions.trim()
});

/** "{title} copie", then "{title} copie (2)", "(3)"… until no template has it. */
export function duplicateTitle(templates: SummaryTemplate[], title: string): string {
	const taken = new Set(templates.map((t) => t.title));
	const base = `${title} copie`;
	if (!taken.has(base)) return base;
	for (let n = 2; ; n++) if (!taken.has(`${base} (${n})`)) return `${base} (${n})`;
}

/** The list after an answer for one template: replaced in place, or appended when new. */
export function withTemplate(templates: SummaryTemplate[], stored: SummaryTemplate) {
	return templates.some((t) => t.id === stored.id)
		? templates.map((t) => (t.id === stored.id ? stored : t))
		: [...templates, stored];
}
