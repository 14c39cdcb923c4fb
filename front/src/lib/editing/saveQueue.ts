// One content save in flight per transcript. Changes made meanwhile are sent
// as one save of the latest content as soon as it ends, so the service never
// receives an older content after a newer one and nothing typed is dropped.
import { beginContentSave, endContentSave } from '$lib/stores/contentSaves';

export type SendContent<T> = (identifier: string, content: T) => Promise<unknown>;

/**
 * Waits until the browser has painted: serialising a long transcript takes a
 * while, and the edit should be on screen first.
 */
export const afterPaint = (): Promise<void> =>
	new Promise((resolve) => {
		const next = () => setTimeout(resolve, 0);
		if (typeof requestAnimationFrame === 'function') requestAnimationFrame(next);
		else next();
	});

interface Lane<T> {
	latest: T | null;
	waiting: boolean;
	idle: Promise<void>;
}

export class SaveQueue<T> {
	#lanes = new Map<string, Lane<T>>();

	constructor(
		private readonly send: SendContent<T>,
		private readonly defer: () => Promise<void> = afterPaint
	) {}

	/** Queues `content` for `identifier`; resolves when it (or a newer content) is sent. */
	save(identifier: string, content: T): Promise<void> {
		const lane = this.#lanes.get(identifier);
		if (lane) {
			lane.latest = content;
			lane.waiting = true;
			return lane.idle;
		}
		const fresh: Lane<T> = { latest: content, waiting: true, idle: Promise.resolve() };
		this.#lanes.set(identifier, fresh);
		beginContentSave(identifier);
		fresh.idle = this.#drain(identifier, fresh);
		return fresh.idle;
	}

	/** Whether a save of this transcript is running or waiting. */
	busy(identifier: string): boolean {
		return this.#lanes.has(identifier);
	}

	async #drain(identifier: string, lane: Lane<T>): Promise<void> {
		try {
			await this.defer();
			while (lane.waiting) {
				const content = lane.latest as T;
				lane.waiting = false;
				lane.latest = null;
				try {
					await this.send(identifier, content);
				} catch {
					// The document keeps the edit; the next save carries it again.
				}
			}
		} finally {
			this.#lanes.delete(identifier);
			endContentSave(identifier);
		}
	}
}
