import { tick, untrack } from 'svelte';

// Running captures (a local recording, a live session) and the one question
// asked before anything would end them: leaving the page, switching the
// dashboard's tab, signing out or closing the desktop window. A user who
// leaves anyway gets the capture stopped and saved, as the stop button does.

export type CaptureKind = 'recording' | 'live';
export type LeaveReason = 'navigate' | 'tab' | 'signout' | 'close';

export interface RunningCapture {
	kind: CaptureKind;
	/** Stops the capture and keeps its result; resolves once it is saved (or failed). */
	stopAndSave: () => Promise<void>;
}

export interface LeaveQuestion {
	title: string;
	message: string;
	confirmLabel: string;
	cancelLabel: string;
}

const titles: Record<LeaveReason, string> = {
	navigate: 'Quitter la page ?',
	tab: "Changer d'onglet ?",
	signout: 'Se déconnecter ?',
	close: 'Fermer Norvane ?'
};

const confirmLabels: Record<LeaveReason, string> = {
	navigate: 'Arrêter et quitter',
	tab: "Arrêter et changer d'onglet",
	signout: 'Arrêter et se déconnecter',
	close: 'Arrêter et fermer'
};

const consequences: Record<CaptureKind, string> = {
	recording:
		'Un enregistrement est en cours. Il sera arrêté et sauvegardé dans vos enregistrements locaux.',
	live: 'Une transcription live est en cours. Elle sera arrêtée et enregistrée, comme avec le bouton « Arrêter ».'
};

/** The French question for the captures running, naming what will happen to each. */
export function leaveQuestion(kinds: CaptureKind[], reason: LeaveReason): LeaveQuestion {
	const unique = (['recording', 'live'] as const).filter((kind) => kinds.includes(kind));
	return {
		title: titles[reason],
		message: unique.map((kind) => consequences[kind]).join('\n'),
		confirmLabel: confirmLabels[reason],
		cancelLabel: 'Continuer'
	};
}

// How long a forced stop (a sign-out the user did not choose) may hold things up.
export const FORCED_STOP_LIMIT_MS = 10000;

class CaptureGuard {
	captures = $state.raw<RunningCapture[]>([]);
	question = $state<LeaveQuestion | null>(null);
	stopping = $state(false);
	private answer: ((confirmed: boolean) => void) | null = null;
	private pending: Promise<boolean> | null = null;

	get running(): boolean {
		return this.captures.length > 0;
	}

	/** Registers a capture while it runs; call the result when it has ended. */
	register(capture: RunningCapture): () => void {
		// Called from components' effects, which must not come to depend on the list.
		untrack(() => (this.captures = [...this.captures, capture]));
		return () => {
			untrack(() => (this.captures = this.captures.filter((c) => c !== capture)));
		};
	}

	/**
	 * Asks before `reason` ends the running captures. Confirmed: every capture is
	 * stopped and saved, and the result is true once none runs any more. Nothing
	 * running: true at once. A question already on screen is not asked twice.
	 */
	confirmLeave(reason: LeaveReason): Promise<boolean> {
		if (!this.running) return Promise.resolve(true);
		if (this.pending) return this.pending;
		this.question = leaveQuestion(
			this.captures.map((c) => c.kind),
			reason
		);
		this.pending = new Promise<boolean>((resolve) => (this.answer = resolve))
			.then(async (confirmed) => {
				if (!confirmed) return false;
				this.stopping = true;
				await this.stopAll();
				// The captures leave the list from their components' effects.
				await tick();
				return !this.running;
			})
			.finally(() => {
				this.stopping = false;
				this.question = null;
				this.answer = null;
				this.pending = null;
			});
		return this.pending;
	}

	/** The dialog's buttons. */
	respond(confirmed: boolean): void {
		this.answer?.(confirmed);
	}

	/** Lets every way out pass from now on (the page is about to be replaced). */
	forget(): void {
		this.captures = [];
	}

	/** Stops and saves every running capture; failures are the captures' own to report. */
	async stopAll(limitMs?: number): Promise<void> {
		const all = Promise.allSettled(this.captures.map((c) => c.stopAndSave())).then(() => {});
		if (limitMs === undefined) return all;
		await Promise.race([all, new Promise<void>((resolve) => setTimeout(resolve, limitMs))]);
	}
}

export const captureGuard = new CaptureGuard();
