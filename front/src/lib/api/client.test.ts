import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { loadPage, navigate } from '$lib/platform/navigation';
import { connectivity, isServiceUnreachable } from '$lib/connectivity/connectivity.svelte';
import { ApiRequestError, apiRequest, buildApiUrl, mapApiError, parseApiResponse } from './client';

const BASE = 'http://localhost:8787';

function jsonResponse(status: number, body: unknown): Response {
	return new Response(body === undefined ? null : JSON.stringify(body), {
		status,
		headers: { 'Content-Type': 'application/json' }
	});
}

function errorWith(status: number, data: unknown, message = 'm'): ApiRequestError {
	return new ApiRequestError(message, status, data);
}

function toasts(): string[] {
	return [...document.querySelectorAll('.toast-message')].map((n) => n.textContent ?? '');
}

beforeEach(() => {
	localStorage.clear();
	sessionStorage.clear();
	history.replaceState(null, '', '/dashboard');
	document.body.innerHTML = '';
	vi.mocked(loadPage).mockClear();
	vi.mocked(navigate).mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
	vi.restoreAllMocks();
});

describe('buildApiUrl', () => {
	it.each([
		['users/me', `${BASE}/users/me`],
		['/users/me', `${BASE}/users/me`],
		['/api/users/me', `${BASE}/users/me`],
		['api/users/me', `${BASE}/api/users/me`],
		['/apiary/x', `${BASE}/apiary/x`],
		['/folders?include_transcriptions=true', `${BASE}/folders?include_transcriptions=true`],
		['/search?q=deux mots', `${BASE}/search?q=deux+mots`],
		['/search?', `${BASE}/search`],
		['https://files.example.org/a?b=c d', 'https://files.example.org/a?b=c d'],
		['HTTP://Example.org/x', 'HTTP://Example.org/x']
	])('%s → %s', (path, expected) => {
		expect(buildApiUrl(path)).toBe(expected);
	});

	it('drops a trailing slash of the base', () => {
		expect(buildApiUrl('/users/me', 'https://api.example.org/')).toBe(
			'https://api.example.org/users/me'
		);
	});
});

describe('parseApiResponse', () => {
	it.each([
		['204', new Response(null, { status: 204 })],
		['empty 200', new Response('', { status: 200 })],
		['blank 200', new Response('  ', { status: 200 })]
	])('%s yields null', async (_name, response) => {
		expect(await parseApiResponse(response, 'défaut')).toBeNull();
	});

	it('returns the parsed body', async () => {
		expect(await parseApiResponse(jsonResponse(200, { a: 1 }), 'défaut')).toEqual({ a: 1 });
	});

	it.each([
		['non-JSON body', new Response('<html>Bad gateway</html>', { status: 502 }), 'défaut', null],
		['empty body', new Response('', { status: 500 }), 'défaut', null],
		[
			'detail string',
			jsonResponse(400, { detail: 'Nom requis' }),
			'Nom requis',
			{ detail: 'Nom requis' }
		],
		[
			'detail.message',
			jsonResponse(400, { detail: { message: 'Trop long' } }),
			'Trop long',
			{ detail: { message: 'Trop long' } }
		],
		['error', jsonResponse(400, { error: 'E' }), 'E', { error: 'E' }],
		['message', jsonResponse(400, { message: 'M' }), 'M', { message: 'M' }],
		[
			'nothing usable',
			jsonResponse(400, { detail: { code: 3 } }),
			'défaut',
			{ detail: { code: 3 } }
		]
	])('an error with %s throws the request error', async (_name, response, message, data) => {
		const error = (await parseApiResponse(response, 'défaut').catch(
			(e: unknown) => e
		)) as ApiRequestError;
		expect(error).toBeInstanceOf(ApiRequestError);
		expect(error.message).toBe(message);
		expect(error.status).toBe(response.status);
		expect(error.response).toEqual({ status: response.status, data });
	});
});

describe('mapApiError', () => {
	it.each([
		[
			'"fr" user message wins',
			errorWith(400, { detail: { message: 'Bad', user_message: { fr: 'Texte FR', en: 'EN' } } }),
			'Texte FR'
		],
		['detail.message', errorWith(400, { detail: { message: 'Bad' } }), 'Bad'],
		['detail string', errorWith(400, { detail: 'Chaîne' }), 'Chaîne'],
		['detail without message', errorWith(400, { detail: { code: 7 } }), '{"code":7}'],
		[
			'user message without "fr"',
			errorWith(400, { detail: { message: 'Bad', user_message: { en: 'EN' } } }),
			'Bad'
		],
		[
			'own message',
			errorWith(500, null, 'Le service est indisponible'),
			'Le service est indisponible'
		],
		['network failure', new TypeError('Failed to fetch'), 'Failed to fetch'],
		['nothing at all', errorWith(500, null, ''), 'défaut'],
		['not an error', 'oops', 'défaut'],
		['429 with detail', errorWith(429, { detail: 'Doucement' }), 'Doucement'],
		[
			'429 without detail',
			errorWith(429, { detail: '' }),
			'Vous avez posé trop de questions. Veuillez patienter ou créer un compte pour des questions illimitées.'
		]
	])('%s', async (_name, error, expected) => {
		expect(await mapApiError(error, 'défaut')).toBe(expected);
		expect(loadPage).not.toHaveBeenCalled();
	});

	it('uses the stored locale for the user message', async () => {
		localStorage.setItem('locale', 'en');
		const error = errorWith(400, { detail: { user_message: { fr: 'FR', en: 'EN' } } });
		expect(await mapApiError(error, 'd')).toBe('EN');
	});

	it.each([
		['/login', { detail: { message: 'Mauvais mot de passe' } }, 'Mauvais mot de passe'],
		['/login', { detail: 'Compte inconnu' }, 'Compte inconnu'],
		['/register', null, 'Identifiants incorrects']
	])('401 on %s shows the message and keeps the session', async (path, data, expected) => {
		history.replaceState(null, '', path);
		localStorage.setItem('authToken', 'tok');
		expect(await mapApiError(errorWith(401, data), 'd')).toBe(expected);
		expect(localStorage.getItem('authToken')).toBe('tok');
		expect(loadPage).not.toHaveBeenCalled();
	});

	it('401 elsewhere signs out to the sign-in page with a way back', async () => {
		history.replaceState(null, '', '/t/abc?tab=resume');
		localStorage.setItem('authToken', 'tok');
		localStorage.setItem('locale', 'fr');
		sessionStorage.setItem('pending-recording-id', 'x');
		expect(await mapApiError({ status: 401 }, 'd')).toBe("Erreur d'authentification");
		await vi.waitFor(() => expect(loadPage).toHaveBeenCalled());
		expect(loadPage).toHaveBeenCalledWith(
			'/login?redirect=%2Ft%2Fabc%3Ftab%3Dresume&sessionExpired=true'
		);
		expect(navigate).toHaveBeenCalledWith('/logout', { replace: true });
		expect(localStorage.getItem('authToken')).toBeNull();
		expect(localStorage.getItem('locale')).toBeNull();
		expect(sessionStorage.length).toBe(0);
	});
});

describe('apiRequest', () => {
	it('sends JSON with the bearer token to the built URL and returns the body', async () => {
		localStorage.setItem('authToken', 'secret-token');
		const fetch = vi.fn(async () => jsonResponse(200, { ok: true }));
		const result = await apiRequest('/api/teams', 'd', {
			method: 'POST',
			body: '{}',
			fetch,
			credentials: 'include'
		});
		expect(result).toEqual({ ok: true });
		const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
		expect(url).toBe(`${BASE}/teams`);
		const headers = new Headers(init.headers);
		expect(headers.get('Content-Type')).toBe('application/json');
		expect(headers.get('Authorization')).toBe('Bearer secret-token');
		expect(init.credentials).toBe('include');
		expect(init).not.toHaveProperty('fetch');
		expect(init).not.toHaveProperty('suppressErrorMessage');
	});

	it('keeps the caller headers and leaves multipart bodies to the browser', async () => {
		localStorage.setItem('authToken', 'secret-token');
		const fetch = vi.fn(async () => new Response(null, { status: 204 }));
		const body = new FormData();
		body.append('file', new Blob(['x']), 'a.m4a');
		await apiRequest('/file', 'd', {
			method: 'POST',
			body,
			fetch,
			headers: { Authorization: 'Bearer other' }
		});
		const headers = new Headers(
			(fetch.mock.calls[0] as unknown as [string, RequestInit])[1].headers
		);
		expect(headers.has('Content-Type')).toBe(false);
		expect(headers.get('Authorization')).toBe('Bearer other');
	});

	it('sends no Authorization header without a token', async () => {
		const fetch = vi.fn(async () => jsonResponse(200, {}));
		await apiRequest('/users/me', 'd', { fetch });
		const headers = new Headers(
			(fetch.mock.calls[0] as unknown as [string, RequestInit])[1].headers
		);
		expect(headers.has('Authorization')).toBe(false);
	});

	it('shows the message as text in an error toast and rethrows the same error', async () => {
		const fetch = vi.fn(async () => jsonResponse(400, { detail: '<b>Nom</b> requis' }));
		const error = await apiRequest('/folder', 'Erreur lors de la création du dossier', {
			fetch
		}).catch((e) => e);
		expect(error).toBeInstanceOf(ApiRequestError);
		expect(toasts()).toEqual(['<b>Nom</b> requis']);
		expect(document.querySelector('.toast-message b')).toBeNull();
		expect(document.querySelector('[data-toast-kind="error"]')).not.toBeNull();
	});

	it('uses the default message when the error body is not JSON', async () => {
		const fetch = vi.fn(async () => new Response('Bad gateway', { status: 502 }));
		await apiRequest('/teams', 'Erreur lors du chargement des équipes', { fetch }).catch(() => {});
		expect(toasts()).toEqual(['Erreur lors du chargement des équipes']);
	});

	it('with suppressErrorMessage shows nothing but still signs out on 401', async () => {
		localStorage.setItem('authToken', 'tok');
		const fetch = vi.fn(async () => jsonResponse(401, { detail: 'Not authenticated' }));
		await expect(
			apiRequest('/users/me', 'd', { fetch, suppressErrorMessage: true })
		).rejects.toMatchObject({ status: 401 });
		expect(toasts()).toEqual([]);
		await vi.waitFor(() => expect(loadPage).toHaveBeenCalled());
		expect(vi.mocked(loadPage).mock.calls[0][0]).toBe(
			'/login?redirect=%2Fdashboard&sessionExpired=true'
		);
	});

	it('reports a network failure in French, keeps the session and marks the service offline until it answers', async () => {
		localStorage.setItem('authToken', 'tok');
		const message = 'Impossible de joindre le service Norvane. Vérifiez votre connexion.';
		const down = vi.fn(async () => {
			throw new TypeError('Failed to fetch');
		});
		const error = await apiRequest('/teams', 'd', { fetch: down }).catch((e: unknown) => e);
		expect(isServiceUnreachable(error)).toBe(true);
		expect((error as Error).message).toBe(message);
		await apiRequest('/folders', 'd', { fetch: down }).catch(() => {});
		expect(toasts()).toEqual([message]);
		expect(connectivity.offline).toBe(true);
		expect(localStorage.getItem('authToken')).toBe('tok');
		// Any answer, even an error status, shows the service is there again.
		const back = vi.fn(async () => new Response('{"detail":"Non"}', { status: 403 }));
		await apiRequest('/teams', 'd', { fetch: back }).catch(() => {});
		expect(connectivity.offline).toBe(false);
	});
});
