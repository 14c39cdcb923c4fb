// The last ten states of the content, newest on top. Operations never change
// a content object in place, so the earlier object itself is the snapshot.
import type { TranscriptContent } from './content';

export const UNDO_DEPTH = 10;

export class UndoStack {
	#states: TranscriptContent[] = [];

	push(state: TranscriptContent): void {
		this.#states.push(state);
		if (this.#states.length > UNDO_DEPTH) this.#states.shift();
	}

	pop(): TranscriptContent | null {
		return this.#states.pop() ?? null;
	}

	get size(): number {
		return this.#states.length;
	}
}
