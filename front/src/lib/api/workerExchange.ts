// Requests whose answers are large go through a worker that receives them, so
// that the page's thread only decodes the bytes it is handed, piece by piece
// while the rest still comes. Where no worker can run (or it breaks), the page
// fetches the answer itself.
import { answerFromText, readAnswer, TextPieces, type ApiAnswer } from './answer';

export type Exchange = (
	url: string,
	init: RequestInit & { headers: Headers }
) => Promise<ApiAnswer>;

/** A request as the page posts it to the worker: a GET. */
export interface ExchangeRequest {
	id: number;
	url: string;
	headers: [string, string][];
}

/**
 * The worker's replies to a request: the answer's head, then its bytes in as
 * many pieces as they came, then its end; or, at any point, why no answer came.
 */
export type ExchangeReply =
	| { id: number; status: number; ok: boolean }
	| { id: number; bytes: ArrayBuffer }
	| { id: number; end: true }
	| { id: number; unreachable: string };

interface Waiting {
	resolve: (answer: ApiAnswer) => void;
	/** No answer: the worker's fetch failed (a TypeError, as `fetch` gives), or the worker broke. */
	reject: (error: Error) => void;
	/** Once the head came: its status and the text so far. */
	head?: { status: number; ok: boolean; text: TextPieces };
}

/** An exchange through a worker, which can be started ahead of the first request. */
export type WorkerExchange = Exchange & { warm(): void };

export function workerExchange(createWorker: () => Worker): WorkerExchange {
	let worker: Worker | null = null;
	// Set when no worker can be made (none in this environment) or it broke.
	let broken = false;
	let nextId = 0;
	const waiting = new Map<number, Waiting>();

	const directly: Exchange = async (url, init) => readAnswer(await fetch(url, init));

	function stop() {
		broken = true;
		worker?.terminate();
		worker = null;
		const held = [...waiting.values()];
		waiting.clear();
		for (const request of held) request.reject(new Error('worker stopped'));
	}

	function started(): Worker | null {
		if (broken) return null;
		if (worker) return worker;
		try {
			worker = createWorker();
		} catch {
			broken = true;
			return null;
		}
		worker.onmessage = ({ data: reply }: MessageEvent<ExchangeReply>) => {
			const request = waiting.get(reply.id);
			if (!request) return;
			if ('bytes' in reply) {
				request.head?.text.add(reply.bytes);
			} else if ('status' in reply) {
				request.head = { status: reply.status, ok: reply.ok, text: new TextPieces() };
			} else {
				waiting.delete(reply.id);
				const head = request.head;
				if ('unreachable' in reply) request.reject(new TypeError(reply.unreachable));
				else if (!head) request.reject(new TypeError('answer without a head'));
				else request.resolve(answerFromText(head.status, head.ok, head.text.finish()));
			}
		};
		// A worker that cannot load or run: the requests it holds, and every later
		// one, go through the page's own fetch.
		worker.onerror = (event) => {
			event.preventDefault();
			stop();
		};
		return worker;
	}

	const exchange: Exchange = (url, init) => {
		// Only reads, which may be asked twice, and no abort signal.
		const read = (init.method ?? 'GET').toUpperCase() === 'GET' && !init.signal;
		const target = read ? started() : null;
		if (!target) return directly(url, init);
		const headers: [string, string][] = [];
		init.headers.forEach((value, key) => headers.push([key, value]));
		const request: ExchangeRequest = { id: nextId++, url, headers };
		return new Promise<ApiAnswer>((resolve, reject) => {
			waiting.set(request.id, {
				resolve,
				// Asked again by the page itself: a service out of reach fails the
				// same way there, and one the worker alone cannot reach (a web view
				// that treats its requests apart) answers, and the page keeps asking it.
				reject: (error) => {
					directly(url, init).then((answer) => {
						if (error instanceof TypeError) stop();
						resolve(answer);
					}, reject);
				}
			});
			target.postMessage(request);
		});
	};
	// The worker's script then loads while the page does other things, not
	// once the first answer is already wanted.
	return Object.assign(exchange, { warm: () => void started() });
}

/** One worker shared by every request that asks for it, started on the first. */
export const offThread = workerExchange(
	() => new Worker(new URL('./fetchWorker.ts', import.meta.url), { type: 'module' })
);
