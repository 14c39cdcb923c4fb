// Fetches for the page and hands it each answer's head, then its bytes piece by
// piece as they come (moved, not copied): the page decodes each piece while the
// rest is still on its way, and receiving a body of megabytes never holds its
// thread.
import type { ExchangeReply, ExchangeRequest } from './workerExchange';

const scope = self as unknown as {
	onmessage: ((event: MessageEvent<ExchangeRequest>) => void) | null;
	postMessage: (reply: ExchangeReply, transfer: Transferable[]) => void;
};

/** The piece's own buffer, copied only when it is a view into a larger one. */
function ownBuffer(piece: Uint8Array): ArrayBuffer {
	const whole = piece.byteOffset === 0 && piece.byteLength === piece.buffer.byteLength;
	return (whole ? piece : piece.slice()).buffer as ArrayBuffer;
}

scope.onmessage = async ({ data: request }) => {
	const { id } = request;
	try {
		const response = await fetch(request.url, { headers: request.headers });
		scope.postMessage({ id, status: response.status, ok: response.ok }, []);
		const reader = response.body?.getReader();
		for (;;) {
			const piece = reader ? await reader.read() : { done: true as const };
			if (piece.done) break;
			const bytes = ownBuffer(piece.value);
			scope.postMessage({ id, bytes }, [bytes]);
		}
		scope.postMessage({ id, end: true }, []);
	} catch (error) {
		const unreachable = error instanceof Error ? error.message : String(error);
		scope.postMessage({ id, unreachable }, []);
	}
};
