// Quick actions as the pane offers them: normalised, defaults when the user
// has none, two or four shown, labels cut for the buttons.
import type { QuickAction } from './types';

export const LABEL_LIMIT = 60;
export const NARROW_COUNT = 2;
export const WIDE_COUNT = 4;

const DEFAULT_LABELS = ['Quels sont les points clés ?', 'Résume moi la transcription'];

export function defaultActions(): QuickAction[] {
	return DEFAULT_LABELS.map((label, index) => ({
		id: -(index + 1),
		label,
		type: 'prompt',
		payload: { prompt: label },
		icon: null,
		order: ''
	}));
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** One action from the service, or null when it is not one. */
export function normalizeAction(raw: unknown): QuickAction | null {
	if (!isObject(raw)) return null;
	const id = Number(raw.id);
	if (!Number.isFinite(id)) return null;
	const label = typeof raw.label === 'string' ? raw.label.trim() : '';
	const payload = isObject(raw.payload) ? { ...raw.payload } : {};
	if (typeof payload.prompt !== 'string') payload.prompt = label;
	return {
		id,
		label,
		type: typeof raw.type === 'string' ? raw.type : 'prompt',
		payload: payload as QuickAction['payload'],
		icon: typeof raw.icon === 'string' ? raw.icon : null,
		order: typeof raw.order === 'string' ? raw.order : ''
	};
}

export function normalizeActions(raw: unknown): QuickAction[] {
	if (!Array.isArray(raw)) return [];
	return raw.map(normalizeAction).filter((a): a is QuickAction => a !== null);
}

/** What the pane offers: the user's actions, or the defaults. */
export const paneActions = (mine: QuickAction[]) => (mine.length > 0 ? mine : defaultActions());

export const shownCount = (narrow: boolean) => (narrow ? NARROW_COUNT : WIDE_COUNT);

export function cutLabel(label: string): string {
	const chars = Array.from(label);
	return chars.length > LABEL_LIMIT ? chars.slice(0, LABEL_LIMIT).join('') + '...' : label;
}

/** The text a button asks: its prompt, or its label when it has none. */
export function actionPrompt(action: QuickAction): string {
	const prompt = action.payload?.prompt;
	return typeof prompt === 'string' && prompt.trim() !== '' ? prompt : action.label;
}
