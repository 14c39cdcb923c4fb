// The guard of signed-in pages: no token → sign-in with a way back; a banned
// or disabled account → signed out; a failed user fetch → sign-in.
import { storageGet } from '$lib/storage';
import { navigate, currentPathAndQuery } from '$lib/navigation';
import { userStore } from '$lib/stores/user.svelte';
import { signOut } from './signOut';

export type GuardOutcome = 'signed-in' | 'no-token' | 'refused' | 'failed';

export async function runSessionGuard(): Promise<GuardOutcome> {
	const token = await storageGet('authToken');
	const back = encodeURIComponent(currentPathAndQuery());
	if (!token) {
		await navigate('/login?redirect=' + back);
		return 'no-token';
	}
	try {
		const user = await userStore.getUser();
		if (user && (user.banned === true || user.disabled === true)) {
			await signOut('/login');
			return 'refused';
		}
		return 'signed-in';
	} catch (error) {
		console.error('Error fetching user data:', error);
		const email = new URL(window.location.href).searchParams.get('email');
		await navigate(
			'/login?redirect=' + back + (email ? '&email=' + encodeURIComponent(email) : '')
		);
		return 'failed';
	}
}
