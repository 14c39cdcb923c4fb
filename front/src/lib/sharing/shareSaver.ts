// Share saves in click order: one request in flight; changes made meanwhile
// are sent together once it has answered. A failed save puts the dialog back
// on what the service holds, so it never shows a state that was not stored.
import type { ShareState } from './parameters';

export interface ShareSaverHooks {
	send: (state: ShareState) => Promise<unknown>;
	/** The service holds `state` now. */
	saved: (state: ShareState) => void;
	/** The save failed: show `stored` again. */
	failed: (stored: ShareState, error: unknown) => void;
}

export class ShareSaver {
	#stored: ShareState;
	#pending: ShareState | null = null;
	#running: Promise<void> | null = null;
	#hooks: ShareSaverHooks;

	constructor(stored: ShareState, hooks: ShareSaverHooks) {
		this.#stored = stored;
		this.#hooks = hooks;
	}

	get busy() {
		return this.#running !== null;
	}

	/** Queues the dialog's state; resolves once everything queued has been handled. */
	save(state: ShareState): Promise<void> {
		this.#pending = structuredClone(state);
		this.#running ??= this.#drain();
		return this.#running;
	}

	async #drain() {
		try {
			while (this.#pending) {
				const next = this.#pending;
				this.#pending = null;
				try {
					await this.#hooks.send(next);
					this.#stored = next;
					this.#hooks.saved(next);
				} catch (error) {
					// Later clicks were made on a state that is not stored: drop them too.
					this.#pending = null;
					this.#hooks.failed(structuredClone(this.#stored), error);
				}
			}
		} finally {
			this.#running = null;
		}
	}
}
