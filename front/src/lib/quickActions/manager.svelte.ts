// The quick-action list of the settings page: rows new (temporary id, not on
// the service yet) or saved; saving on leaving the label, prompt editing,
// deletion and moves that rebuild every order key.
import { normalizeAction, normalizeActions } from '$lib/assistant/quickActions';
import type { QuickAction } from '$lib/assistant/types';
import { showToast } from '$lib/components/ui/toast';
import { keyAfterLast, moveAction, nextTemporaryId, reorderBody } from './order';
import * as defaultRequests from './requests';

export type QuickActionRequests = typeof defaultRequests;

/** The prompt sent: the payload's own text, or the trimmed label when it has none. */
export function promptToSend(action: QuickAction): string {
	const prompt = action.payload?.prompt;
	return typeof prompt === 'string' && prompt.trim() !== '' ? prompt : action.label.trim();
}

export class QuickActionManager {
	actions = $state<QuickAction[]>([]);
	loading = $state(false);
	// Bookkeeping only, never drawn: plain collections.
	/** Labels as last saved, to skip saving a row that did not change. */
	// eslint-disable-next-line svelte/prefer-svelte-reactivity
	private savedLabels = new Map<number, string>();
	// eslint-disable-next-line svelte/prefer-svelte-reactivity
	private saving = new Set<number>();

	constructor(private requests: QuickActionRequests = defaultRequests) {}

	async load(): Promise<void> {
		this.loading = true;
		try {
			this.actions = normalizeActions(await this.requests.loadActions());
			this.savedLabels.clear();
			for (const a of this.actions) this.savedLabels.set(a.id, a.label);
		} catch (error) {
			console.error('Failed to load quick actions', error);
		} finally {
			this.loading = false;
		}
	}

	/** A new empty row at the end; returns its temporary id. */
	add(): number {
		const id = nextTemporaryId(this.actions);
		this.actions = [
			...this.actions,
			{
				id,
				label: '',
				type: 'prompt',
				payload: { prompt: '' },
				icon: null,
				order: keyAfterLast(this.actions),
				isNew: true
			}
		];
		return id;
	}

	setLabel(id: number, label: string): void {
		const row = this.actions.find((a) => a.id === id);
		if (row) row.label = label;
	}

	/** Leaving the label (or Enter): create or update; an empty label drops a new row. */
	async save(id: number): Promise<void> {
		const row = this.actions.find((a) => a.id === id);
		if (!row || this.saving.has(id)) return;
		const label = row.label.trim();
		if (label === '') {
			if (row.isNew) this.actions = this.actions.filter((a) => a.id !== id);
			return;
		}
		if (!row.isNew && this.savedLabels.get(id) === row.label) return;
		const body = {
			label,
			type: row.type,
			payload: { ...row.payload, prompt: promptToSend(row) },
			icon: row.icon,
			order: row.order
		};
		this.saving.add(id);
		try {
			if (row.isNew) {
				const created = normalizeAction(await this.requests.createAction(body));
				if (created) {
					this.actions = this.actions.map((a) => (a.id === id ? created : a));
					this.savedLabels.set(created.id, created.label);
				}
				showToast('Action rapide créée', 'success');
			} else {
				await this.requests.updateAction({ id, ...body });
				this.savedLabels.set(id, row.label);
				showToast('Action rapide mise à jour', 'success');
			}
		} catch (error) {
			// apiRequest has shown the message; the row stays as typed.
			console.error('Failed to save the quick action', error);
		} finally {
			this.saving.delete(id);
		}
	}

	/** The prompt dialog's text becomes the payload's prompt, then the row is saved. */
	async setPrompt(id: number, prompt: string): Promise<void> {
		const row = this.actions.find((a) => a.id === id);
		if (!row) return;
		row.payload = { ...row.payload, prompt };
		// A row without a label keeps its prompt until it gets one.
		if (row.label.trim() === '') return;
		this.savedLabels.delete(id);
		await this.save(id);
	}

	async remove(id: number): Promise<void> {
		const row = this.actions.find((a) => a.id === id);
		if (!row) return;
		if (!row.isNew) {
			try {
				await this.requests.deleteAction(id);
			} catch (error) {
				console.error('Failed to delete the quick action', error);
				return;
			}
		}
		this.actions = this.actions.filter((a) => a.id !== id);
	}

	/** Shown at once; the reorder request is not waited for. */
	move(index: number, delta: -1 | 1): void {
		const moved = moveAction(this.actions, index, delta);
		if (!moved) return;
		this.actions = moved;
		void this.requests.reorderActions(reorderBody(moved)).catch((error) => {
			console.error('Failed to reorder quick actions', error);
		});
	}
}
