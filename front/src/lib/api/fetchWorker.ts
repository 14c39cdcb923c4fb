// Fetches for the page and hands it each answer's bytes (moved, not copied):
// receiving a body of megabytes keeps the page's thread busy far longer than
// reading the bytes once they are there.
import type { ExchangeReply, ExchangeRequest } from './workerExchange';

const scope = self as unknown as {
	onmessage: ((event: MessageEvent<ExchangeRequest>) => void) | null;
	postMessage: (reply: ExchangeReply, transfer: Transferable[]) => void;
};

scope.onmessage = async ({ data: request }) => {
	let reply: ExchangeReply;
	let transfer: Transferable[] = [];
	try {
		const response = await fetch(request.url, { headers: request.headers });
		const bytes = await response.arrayBuffer();
		reply = { id: request.id, status: response.status, ok: response.ok, bytes };
		transfer = [bytes];
	} catch (error) {
		reply = { id: request.id, unreachable: error instanceof Error ? error.message : String(error) };
	}
	scope.postMessage(reply, transfer);
};
