// The one request helper for the Norvane service: JSON and bearer token in,
// French messages and toasts out, and the session ends on a 401.
import { apiBaseUrl } from '$lib/config/settings';
import { readAnswer, type ApiAnswer } from './answer';
import type { Exchange } from './workerExchange';
import { storageGet } from '$lib/platform/storage';
import { showToast } from '$lib/components/ui/toast';
import { signOut } from '$lib/session/signOut';
import {
	connectivity,
	isServiceUnreachable,
	ServiceUnreachableError
} from '$lib/connectivity/connectivity.svelte';

export const DEFAULT_ERROR_MESSAGE = 'Une erreur est survenue';

export interface ApiErrorResponse {
	status: number;
	data: unknown;
}

/** A failed request: the service's message plus the status and parsed body. */
export class ApiRequestError extends Error {
	status: number;
	response: ApiErrorResponse;

	constructor(message: string, status: number, data: unknown) {
		super(message);
		this.name = 'ApiRequestError';
		this.status = status;
		this.response = { status, data };
	}
}

export interface ApiRequestOptions extends RequestInit {
	suppressErrorMessage?: boolean;
	fetch?: typeof fetch;
	/** Sends the request and reads the answer elsewhere (a worker) instead of `fetch`. */
	exchange?: Exchange;
}

export function buildApiUrl(path: string, base: string = apiBaseUrl): string {
	if (/^https?:\/\//i.test(path)) return path;
	const cut = path.indexOf('?');
	let route = cut === -1 ? path : path.slice(0, cut);
	const query = cut === -1 ? '' : path.slice(cut + 1);
	if (route === '/api' || route.startsWith('/api/')) route = route.slice(4);
	route = '/' + route.replace(/^\/+/, '');
	const search = new URLSearchParams(query).toString();
	return base.replace(/\/+$/, '') + route + (search ? '?' + search : '');
}

export async function getAuthHeaders(): Promise<Record<string, string>> {
	const token = await storageGet('authToken');
	return token ? { Authorization: 'Bearer ' + token } : {};
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function messageFromBody(data: unknown): string | null {
	if (!isObject(data)) return null;
	const detail = data.detail;
	if (typeof detail === 'string') return detail;
	if (isObject(detail) && typeof detail.message === 'string') return detail.message;
	if (typeof data.error === 'string') return data.error;
	if (typeof data.message === 'string') return data.message;
	return null;
}

/** The answer's body; a failed status throws the request error with the service's message. */
export function answerData(answer: ApiAnswer, defaultMessage: string = DEFAULT_ERROR_MESSAGE) {
	if (!answer.ok) {
		throw new ApiRequestError(
			messageFromBody(answer.data) ?? defaultMessage,
			answer.status,
			answer.data
		);
	}
	return answer.data;
}

export async function parseApiResponse(
	response: Response,
	defaultMessage: string = DEFAULT_ERROR_MESSAGE
): Promise<unknown> {
	return answerData(await readAnswer(response), defaultMessage);
}

/** The answer's status; a bare `status` of 401 also counts (errors built by hand). */
function statusOf(error: unknown): number | undefined {
	if (typeof error !== 'object' || error === null) return undefined;
	const e = error as { status?: unknown; response?: { status?: unknown } };
	if (e.response && typeof e.response.status === 'number') return e.response.status;
	return e.status === 401 ? 401 : undefined;
}

function dataOf(error: unknown): unknown {
	const e = error as { response?: { data?: unknown } } | null;
	return e && typeof e === 'object' && e.response ? e.response.data : null;
}

export async function mapApiError(
	error: unknown,
	defaultMessage: string = DEFAULT_ERROR_MESSAGE
): Promise<string> {
	const status = statusOf(error);
	const data = dataOf(error);
	const detail = isObject(data) ? data.detail : undefined;

	if (status === 401) {
		const path = window.location.pathname;
		if (path === '/login' || path === '/register') {
			if (isObject(detail) && typeof detail.message === 'string') return detail.message;
			if (typeof detail === 'string') return detail;
			return 'Identifiants incorrects';
		}
		console.error('Authentication error (401). Logging out.');
		const current = window.location.pathname + window.location.search;
		void signOut('/login?redirect=' + encodeURIComponent(current) + '&sessionExpired=true');
		return "Erreur d'authentification";
	}

	if (status === 429) {
		console.error('Rate limit exceeded (429).');
		if (typeof detail === 'string' && detail !== '') return detail;
		return 'Vous avez posé trop de questions. Veuillez patienter ou créer un compte pour des questions illimitées.';
	}

	if (isObject(detail) && isObject(detail.user_message)) {
		const locale = (await storageGet('locale')) || 'fr';
		const text = detail.user_message[locale];
		if (typeof text === 'string' && text !== '') return text;
	}

	if (detail !== undefined && detail !== null) {
		if (isObject(detail) && typeof detail.message === 'string') return detail.message;
		if (typeof detail === 'string') return detail;
		return JSON.stringify(detail);
	}

	// The web view's own text for a lost connection is English and says nothing useful.
	if (isServiceUnreachable(error)) return (error as Error).message;
	if (error instanceof Error && typeof error.message === 'string' && error.message !== '') {
		return error.message;
	}
	return defaultMessage;
}

export async function apiRequest<T = unknown>(
	path: string,
	defaultMessage: string = DEFAULT_ERROR_MESSAGE,
	options: ApiRequestOptions = {}
): Promise<T> {
	const {
		suppressErrorMessage = false,
		fetch: customFetch,
		exchange,
		headers: callerHeaders,
		...init
	} = options;
	const doFetch = customFetch ?? globalThis.fetch.bind(globalThis);
	const startedOn = window.location.pathname;

	try {
		const url = buildApiUrl(path);
		const given = new Headers(callerHeaders ?? {});
		const headers = new Headers();
		const isForm = typeof FormData !== 'undefined' && init.body instanceof FormData;
		if (!isForm && !given.has('Content-Type')) headers.set('Content-Type', 'application/json');
		given.forEach((value, key) => headers.set(key, value));
		if (!given.has('Authorization')) {
			for (const [key, value] of Object.entries(await getAuthHeaders())) headers.set(key, value);
		}
		let answer: ApiAnswer | null = null;
		let response: Response | null = null;
		try {
			if (exchange) answer = await exchange(url, { ...init, headers });
			else response = await doFetch(url, { ...init, headers });
		} catch (cause) {
			// No answer at all: the session is fine, the service is out of reach.
			if (cause instanceof DOMException && cause.name === 'AbortError') throw cause;
			connectivity.unreachable();
			throw new ServiceUnreachableError(cause);
		}
		connectivity.reachable();
		if (answer) return answerData(answer, defaultMessage) as T;
		return (await parseApiResponse(response!, defaultMessage)) as T;
	} catch (error) {
		const message = await mapApiError(error, defaultMessage);
		// An error of a page the user has already left would only confuse the next one.
		if (!suppressErrorMessage && window.location.pathname === startedOn) {
			showToast(message, 'error');
		}
		throw error;
	}
}
