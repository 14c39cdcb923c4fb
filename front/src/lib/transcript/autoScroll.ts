// When the body follows playback: a user seek scrolls at once; during playback
// a new active sentence is scrolled to after 1 s if it is still the active one.

export const FOLLOW_DELAY_MS = 1000;

export interface ScrollMemory {
	/** The sentence last scrolled to or scheduled. */
	remembered: string | null;
	/** The seek counter seen on the last decision. */
	token: number;
}

export type ScrollDecision =
	| { action: 'cancel' }
	| { action: 'now'; id: string }
	| { action: 'schedule'; id: string }
	| { action: 'keep' };

/** Decides from the active sentence, the seek counter and playback; updates `memory`. */
export function decideScroll(
	memory: ScrollMemory,
	active: string | null,
	token: number,
	playing: boolean
): ScrollDecision {
	const tokenChanged = token !== memory.token;
	memory.token = token;
	if (active === null) return { action: 'cancel' };
	if (tokenChanged) {
		memory.remembered = active;
		return { action: 'now', id: active };
	}
	if (!playing) return { action: 'cancel' };
	if (active !== memory.remembered) {
		memory.remembered = active;
		return { action: 'schedule', id: active };
	}
	return { action: 'keep' };
}
