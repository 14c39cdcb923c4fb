import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { parseApiResponse } from './client';
import { workerExchange, type ExchangeReply, type ExchangeRequest } from './workerExchange';

// The worker's own script, run against a stand-in for its global scope.
const scope: {
	onmessage: ((event: { data: ExchangeRequest }) => Promise<void>) | null;
	postMessage: (reply: ExchangeReply) => void;
} = { onmessage: null, postMessage: () => {} };

beforeAll(async () => {
	vi.stubGlobal('self', scope);
	await import('./fetchWorker');
	vi.unstubAllGlobals();
});

afterEach(() => {
	vi.unstubAllGlobals();
});

/** A worker running the real script in this thread; `broken` makes it fail to run. */
function fakeWorker(options: { broken?: boolean } = {}) {
	const worker = {
		onmessage: null as ((event: { data: ExchangeReply }) => void) | null,
		onerror: null as ((event: { preventDefault(): void }) => void) | null,
		posted: 0,
		terminate: vi.fn(),
		postMessage(request: ExchangeRequest) {
			worker.posted++;
			if (options.broken) {
				setTimeout(() => worker.onerror?.({ preventDefault() {} }));
				return;
			}
			scope.postMessage = (reply) => worker.onmessage?.({ data: reply });
			void scope.onmessage!({ data: request });
		}
	};
	return worker;
}

const GET = (headers: Record<string, string> = {}) => ({ headers: new Headers(headers) });

describe('requests through the fetching worker', () => {
	it.each([
		['JSON', 200, '{"a":[1,"é…"]}'],
		['an error with a message', 400, '{"detail":"Nom requis"}'],
		['an empty body', 200, ''],
		['a body that is not JSON', 502, '<html>Bad gateway</html>'],
		['no content', 204, null]
	])('reads %s as the page would', async (_name, status, body) => {
		const fetch = vi.fn<typeof globalThis.fetch>(async () => new Response(body, { status }));
		vi.stubGlobal('fetch', fetch);
		const worker = fakeWorker();
		const exchange = workerExchange(() => worker as unknown as Worker);
		const answer = await exchange('http://api/x', GET({ Authorization: 'Bearer t' }));
		const expected = await parseApiResponse(new Response(body, { status })).then(
			(data) => ({ ok: true, data }),
			(error: { response: { data: unknown } }) => ({ ok: false, data: error.response.data })
		);
		expect(answer).toEqual({ status, ...expected });
		expect(worker.posted).toBe(1);
		expect(new Headers(fetch.mock.calls[0][1]?.headers).get('Authorization')).toBe('Bearer t');
	});

	it('puts together an answer that comes in pieces, characters split between two included', async () => {
		const short = '{"titre":"Réunion – été…","n":[1,2]}';
		// Long enough to be decoded in slices, with characters of 2 and 3 bytes everywhere.
		const long = JSON.stringify({ aperçu: 'é…a'.repeat(40000) });
		for (const [text, sizes] of [
			[short, [1, 2, 3, 5]],
			[long, [50001, 200000]]
		] as const) {
			const bytes = new TextEncoder().encode(text);
			for (const size of [...sizes, bytes.length]) {
				const pieces: Uint8Array[] = [];
				for (let at = 0; at < bytes.length; at += size) pieces.push(bytes.slice(at, at + size));
				vi.stubGlobal(
					'fetch',
					vi.fn(
						async () =>
							new Response(
								new ReadableStream({
									start(controller) {
										for (const piece of pieces) controller.enqueue(piece);
										controller.close();
									}
								})
							)
					)
				);
				const exchange = workerExchange(() => fakeWorker() as unknown as Worker);
				expect(await exchange('http://api/x', GET())).toEqual({
					status: 200,
					ok: true,
					data: JSON.parse(text)
				});
			}
		}
	});

	it('asks again from the page when the body breaks off in the worker', async () => {
		let calls = 0;
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => {
				if (calls++ > 0) return new Response('{"n":3}');
				return new Response(
					new ReadableStream({
						pull(controller) {
							controller.enqueue(new TextEncoder().encode('{"n":'));
							controller.error(new TypeError('network error'));
						}
					})
				);
			})
		);
		const worker = fakeWorker();
		const exchange = workerExchange(() => worker as unknown as Worker);
		expect((await exchange('http://api/x', GET())).data).toEqual({ n: 3 });
		expect(calls).toBe(2);
	});

	it('asks again from the page when the worker cannot reach the service, then stops using it', async () => {
		const worker = fakeWorker();
		const exchange = workerExchange(() => worker as unknown as Worker);
		let calls = 0;
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => {
				if (calls++ === 0) throw new TypeError('Failed to fetch');
				return new Response('{"n":1}');
			})
		);
		expect((await exchange('http://api/x', GET())).data).toEqual({ n: 1 });
		expect(await exchange('http://api/x', GET())).toMatchObject({ data: { n: 1 } });
		expect(worker.posted).toBe(1);
		expect(worker.terminate).toHaveBeenCalled();
	});

	it('fails as a fetch does when the page cannot reach the service either', async () => {
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => {
				throw new TypeError('Failed to fetch');
			})
		);
		const exchange = workerExchange(() => fakeWorker() as unknown as Worker);
		await expect(exchange('http://api/x', GET())).rejects.toThrow(TypeError);
	});

	it('starts the worker ahead of the first request when warmed, and sends that request to it', async () => {
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => new Response('{"n":1}'))
		);
		const worker = fakeWorker();
		const createWorker = vi.fn(() => worker as unknown as Worker);
		const exchange = workerExchange(createWorker);
		exchange.warm();
		exchange.warm();
		expect(createWorker).toHaveBeenCalledTimes(1);
		expect(worker.posted).toBe(0);
		expect((await exchange('http://api/x', GET())).data).toEqual({ n: 1 });
		expect(createWorker).toHaveBeenCalledTimes(1);
		expect(worker.posted).toBe(1);
	});

	it('answers from the page when the worker cannot run, or a request is not a plain read', async () => {
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => new Response('{"n":2}'))
		);
		const broken = fakeWorker({ broken: true });
		const exchange = workerExchange(() => broken as unknown as Worker);
		expect((await exchange('http://api/x', GET())).data).toEqual({ n: 2 });
		expect((await exchange('http://api/x', GET())).data).toEqual({ n: 2 });
		expect(broken.posted).toBe(1);

		const worker = fakeWorker();
		const other = workerExchange(() => worker as unknown as Worker);
		await other('http://api/x', { ...GET(), method: 'PUT', body: '{}' });
		await other('http://api/x', { ...GET(), signal: new AbortController().signal });
		expect(worker.posted).toBe(0);
	});
});
