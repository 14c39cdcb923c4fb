// What the page shares with the audio player: the player writes the time and
// the playing flag; a click in the body asks for a seek. The body reads the
// time outside its rendering (see TranscriptEditor), so frequent time
// updates only move the highlight.

export class PlaybackState {
	currentTime = $state(0);
	isPlaying = $state(false);
	/** The last seek asked by the user; `serial` tells two seeks to the same time apart. */
	seekRequest = $state<{ time: number; serial: number } | null>(null);
	/** Bumped on every user seek: the body scrolls to the new sentence at once. */
	forceImmediateScrollToken = $state(0);
	/** Bumped on every content save: the player rebuilds its time line. */
	visualizationKey = $state(0);

	seek(time: number): void {
		const safe = Number.isFinite(time) && time > 0 ? time : 0;
		this.seekRequest = { time: safe, serial: (this.seekRequest?.serial ?? 0) + 1 };
		this.currentTime = safe;
		this.forceImmediateScrollToken++;
	}

	/** The player moved itself on a user's request: the body scrolls there at once. */
	userSeeked(time: number): void {
		this.currentTime = time;
		this.forceImmediateScrollToken++;
	}

	reset(): void {
		this.currentTime = 0;
		this.isPlaying = false;
		this.seekRequest = null;
	}
}
