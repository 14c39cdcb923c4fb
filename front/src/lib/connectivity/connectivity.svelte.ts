// Whether the Norvane service can be reached. A request that gets no answer at
// all marks it offline; any answer (even an error status) marks it back
// online. While offline, a light probe retries so that the indicator clears by
// itself once the service answers again, even when the user does nothing.
import { apiBaseUrl } from '$lib/config/settings';

export const SERVICE_UNREACHABLE_MESSAGE =
	'Impossible de joindre le service Norvane. Vérifiez votre connexion.';

export const PROBE_INTERVAL_MS = 5000;

/** A request that got no answer: network down, service unreachable, or blocked. */
export class ServiceUnreachableError extends Error {
	readonly unreachable = true;

	constructor(cause?: unknown) {
		super(SERVICE_UNREACHABLE_MESSAGE, { cause });
		this.name = 'ServiceUnreachableError';
	}
}

export function isServiceUnreachable(error: unknown): boolean {
	return (
		typeof error === 'object' &&
		error !== null &&
		(error as { unreachable?: unknown }).unreachable === true
	);
}

class Connectivity {
	offline = $state(false);
	private probeTimer: ReturnType<typeof setTimeout> | null = null;
	private onlineListener: (() => void) | null = null;

	reachable(): void {
		if (!this.offline) return;
		this.offline = false;
		this.stopProbing();
	}

	unreachable(): void {
		if (this.offline) return;
		this.offline = true;
		this.scheduleProbe();
		if (typeof window !== 'undefined' && !this.onlineListener) {
			this.onlineListener = () => void this.probe();
			window.addEventListener('online', this.onlineListener);
		}
	}

	/** One probe without credentials; an opaque answer still proves the service is there. */
	async probe(): Promise<void> {
		try {
			await fetch(apiBaseUrl + '/users/me', { mode: 'no-cors', cache: 'no-store' });
			this.reachable();
		} catch {
			if (this.offline) this.scheduleProbe();
		}
	}

	private scheduleProbe(): void {
		if (this.probeTimer) clearTimeout(this.probeTimer);
		this.probeTimer = setTimeout(() => {
			this.probeTimer = null;
			void this.probe();
		}, PROBE_INTERVAL_MS);
	}

	private stopProbing(): void {
		if (this.probeTimer) clearTimeout(this.probeTimer);
		this.probeTimer = null;
		if (this.onlineListener) window.removeEventListener('online', this.onlineListener);
		this.onlineListener = null;
	}
}

export const connectivity = new Connectivity();
