// For component tests: a fetch that answers the service's routes from a
// table and records every request it saw.
export interface SeenRequest {
	method: string;
	path: string;
	search: string;
	headers: Headers;
	body: unknown;
}

export type FakeAnswer = { status: number; body?: unknown };
export type FakeRoute = (request: SeenRequest) => FakeAnswer;

export function fakeService(routes: Record<string, FakeRoute | FakeAnswer>) {
	const seen: SeenRequest[] = [];
	const fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
		const url = new URL(String(input));
		const request: SeenRequest = {
			method: (init.method ?? 'GET').toUpperCase(),
			path: url.pathname,
			search: url.search,
			headers: new Headers(init.headers),
			body: typeof init.body === 'string' ? JSON.parse(init.body) : null
		};
		seen.push(request);
		const route = routes[`${request.method} ${request.path}`];
		const answer = typeof route === 'function' ? route(request) : (route ?? { status: 404 });
		const text = answer.body === undefined ? null : JSON.stringify(answer.body);
		return new Response(answer.status === 204 ? null : text, {
			status: answer.status,
			headers: { 'Content-Type': 'application/json' }
		});
	};
	return {
		fetch,
		seen,
		find: (key: string) => seen.filter((r) => `${r.method} ${r.path}` === key)
	};
}

export function toastTexts(): string[] {
	return [...document.querySelectorAll('.toast-message')].map((n) => n.textContent ?? '');
}
