// The action a finished transcription asks to run on opening ("auto_action_id"):
// once per transcript and action, then the parameter leaves the address.
import type { QuickAction } from './types';

export const AUTO_ACTION_PARAM = 'auto_action_id';

/** A positive integer id, or null. */
export function parseAutoActionId(value: unknown): number | null {
	if (typeof value === 'number') return Number.isInteger(value) && value > 0 ? value : null;
	if (typeof value !== 'string' || !/^\d+$/.test(value.trim())) return null;
	const id = Number(value.trim());
	return Number.isSafeInteger(id) && id > 0 ? id : null;
}

export interface AutoActionInput {
	shared: boolean;
	transcriptId: string;
	conversationOpen: boolean;
	autoActionId: unknown;
	actions: readonly QuickAction[];
}

/** Remembers which pairs of transcript and action already ran. */
export class AutoActionMemory {
	private done = new Set<string>();

	/** The action to run now, remembering it; null when none applies. */
	take(input: AutoActionInput): QuickAction | null {
		if (input.shared || input.transcriptId === '' || input.conversationOpen) return null;
		const id = parseAutoActionId(input.autoActionId);
		if (id === null) return null;
		const action = input.actions.find((a) => a.id === id && a.type === 'prompt');
		if (!action) return null;
		const key = input.transcriptId + '\u0000' + id;
		if (this.done.has(key)) return null;
		this.done.add(key);
		return action;
	}
}

/** The address without the parameter, keeping the path, other parameters and fragment. */
export function addressWithoutAutoAction(href: string): string {
	const url = new URL(href);
	url.searchParams.delete(AUTO_ACTION_PARAM);
	return url.pathname + url.search + url.hash;
}
