import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { loadPage, navigate } from '$lib/platform/navigation';
import { userStore } from '$lib/stores/user.svelte';
import { runSessionGuard } from './guard';

function answer(routes: Record<string, [number, unknown]>) {
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string) => {
			const path = new URL(url).pathname;
			const [status, body] = routes[path] ?? [404, { detail: 'Not Found' }];
			return new Response(JSON.stringify(body), { status });
		})
	);
}

beforeEach(() => {
	localStorage.clear();
	document.body.innerHTML = '';
	history.replaceState(null, '', '/t/abc?email=a%2Bb%40x.fr');
	vi.mocked(navigate).mockClear();
	vi.mocked(loadPage).mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'log').mockImplementation(() => {});
	userStore.data = null;
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('session guard', () => {
	it('sends a visitor without token to the sign-in page with a way back', async () => {
		expect(await runSessionGuard()).toBe('no-token');
		expect(navigate).toHaveBeenCalledWith(
			'/login?redirect=' + encodeURIComponent('/t/abc?email=a%2Bb%40x.fr')
		);
	});

	it('fetches the user and the special versions with a token', async () => {
		localStorage.setItem('authToken', 'tok');
		answer({
			'/users/me': [200, { id: 1, email: 'demo@norvane.test' }],
			'/special_versions': [200, [{ name: 'n', label: 'l', icon: 'i' }]]
		});
		expect(await runSessionGuard()).toBe('signed-in');
		expect(userStore.data?.email).toBe('demo@norvane.test');
		expect(userStore.specialVersions).toHaveLength(1);
		expect(navigate).not.toHaveBeenCalled();
	});

	it.each(['banned', 'disabled'])('signs a %s user out to "/login"', async (flag) => {
		localStorage.setItem('authToken', 'tok');
		answer({
			'/users/me': [200, { id: 1, email: 'demo@norvane.test', [flag]: true }],
			'/special_versions': [200, []]
		});
		expect(await runSessionGuard()).toBe('refused');
		expect(loadPage).toHaveBeenCalledWith('/login');
		expect(localStorage.getItem('authToken')).toBeNull();
	});

	it('goes to sign-in, keeping the e-mail query, when the service refuses the token', async () => {
		localStorage.setItem('authToken', 'tok');
		answer({ '/users/me': [401, { detail: 'Not authenticated' }] });
		expect(await runSessionGuard()).toBe('failed');
		expect(navigate).toHaveBeenCalledWith(
			'/login?redirect=' +
				encodeURIComponent('/t/abc?email=a%2Bb%40x.fr') +
				'&email=' +
				encodeURIComponent('a+b@x.fr')
		);
	});

	it.each([
		['an unreachable service', () => Promise.reject(new TypeError('Failed to fetch'))],
		['a failing service', async () => new Response('{"detail":"Panne"}', { status: 500 })]
	])('keeps the session and tries again after %s', async (_label, failure) => {
		localStorage.setItem('authToken', 'tok');
		let calls = 0;
		vi.stubGlobal(
			'fetch',
			vi.fn(async (url: string) => {
				const path = new URL(url).pathname;
				if (path === '/users/me' && calls++ < 2) return failure();
				return new Response(JSON.stringify(path === '/users/me' ? { id: 1 } : []), {
					status: 200
				});
			})
		);
		const reasons: string[] = [];
		const waits: number[] = [];
		const outcome = await runSessionGuard({
			onRetry: (message) => reasons.push(message),
			wait: async (ms) => void waits.push(ms)
		});
		expect(outcome).toBe('signed-in');
		expect(waits).toEqual([1000, 2000]);
		expect(reasons[0]).toMatch(/Impossible de joindre le service Norvane|Panne/);
		expect(navigate).not.toHaveBeenCalled();
		expect(localStorage.getItem('authToken')).toBe('tok');
	});

	it('stops trying once the page is gone', async () => {
		localStorage.setItem('authToken', 'tok');
		vi.stubGlobal(
			'fetch',
			vi.fn(() => Promise.reject(new TypeError('Failed to fetch')))
		);
		let alive = true;
		const outcome = await runSessionGuard({
			wait: async () => void (alive = false),
			alive: () => alive
		});
		expect(outcome).toBe('abandoned');
	});
});
