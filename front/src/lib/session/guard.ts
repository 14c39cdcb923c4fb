// The guard of signed-in pages: no token → sign-in with a way back; a banned
// or disabled account → signed out; a 401 → the request helper has already
// ended the session. Any other failure (the service unreachable or failing)
// keeps the session and tries again, so that an outage never signs anyone out.
import { storageGet } from '$lib/platform/storage';
import { navigate, currentPathAndQuery } from '$lib/platform/navigation';
import { mapApiError } from '$lib/api/client';
import { userStore } from '$lib/stores/user.svelte';
import { signOut } from './signOut';

export type GuardOutcome = 'signed-in' | 'no-token' | 'refused' | 'failed' | 'abandoned';

/** Waits between attempts: 1 s, 2 s, 4 s, 8 s, then every 10 s. */
export const RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 10000];

export interface GuardHooks {
	/** Told before each wait, with the French reason. */
	onRetry?: (message: string) => void;
	/** Waits before the next attempt (the page may cut it short with a retry button). */
	wait?: (ms: number) => Promise<void>;
	/** False once the page is gone: stop trying. */
	alive?: () => boolean;
}

function statusOf(error: unknown): number | undefined {
	const e = error as { status?: unknown; response?: { status?: unknown } } | null;
	if (!e || typeof e !== 'object') return undefined;
	if (e.response && typeof e.response.status === 'number') return e.response.status;
	return typeof e.status === 'number' ? e.status : undefined;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function runSessionGuard(hooks: GuardHooks = {}): Promise<GuardOutcome> {
	const { onRetry = () => {}, wait = sleep, alive = () => true } = hooks;
	const token = await storageGet('authToken');
	const back = encodeURIComponent(currentPathAndQuery());
	if (!token) {
		await navigate('/login?redirect=' + back);
		return 'no-token';
	}
	for (let attempt = 0; ; attempt++) {
		try {
			const user = await userStore.getUser();
			if (user && (user.banned === true || user.disabled === true)) {
				await signOut('/login');
				return 'refused';
			}
			return 'signed-in';
		} catch (error) {
			console.error('Error fetching user data:', error);
			if (statusOf(error) === 401) {
				const email = new URL(window.location.href).searchParams.get('email');
				await navigate(
					'/login?redirect=' + back + (email ? '&email=' + encodeURIComponent(email) : '')
				);
				return 'failed';
			}
			if (!alive()) return 'abandoned';
			onRetry(await mapApiError(error, "Erreur lors de la récupération de l'utilisateur"));
			await wait(RETRY_DELAYS_MS[Math.min(attempt, RETRY_DELAYS_MS.length - 1)]);
			if (!alive()) return 'abandoned';
		}
	}
}
