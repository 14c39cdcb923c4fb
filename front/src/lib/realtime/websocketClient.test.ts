import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_LOST_MESSAGE, RealtimeClient } from './websocketClient';

class FakeSocket {
	readyState: number = WebSocket.CONNECTING;
	sent: string[] = [];
	onopen: (() => void) | null = null;
	onmessage: ((e: { data: unknown }) => void) | null = null;
	onclose: ((e: { code: number }) => void) | null = null;
	onerror: (() => void) | null = null;
	constructor(public url: string) {}
	send(text: string) {
		this.sent.push(text);
	}
	close() {
		this.readyState = WebSocket.CLOSED;
	}
	open() {
		this.readyState = WebSocket.OPEN;
		this.onopen?.();
	}
	drop(code: number) {
		this.readyState = WebSocket.CLOSED;
		this.onclose?.({ code });
	}
	receive(data: string) {
		this.onmessage?.({ data });
	}
}

let sockets: FakeSocket[];
let toasts: string[];
let token: string | null;

function client() {
	return new RealtimeClient({
		createSocket: (url) => {
			const socket = new FakeSocket(url);
			sockets.push(socket);
			return socket as unknown as WebSocket;
		},
		readToken: async () => token,
		baseUrl: () => 'ws://service.test/',
		toast: (message) => toasts.push(message)
	});
}

const last = () => sockets[sockets.length - 1];
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
	vi.useFakeTimers();
	sockets = [];
	toasts = [];
	token = 'a b/c';
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('websocketClient', () => {
	it('connects once with the encoded token and ignores a second connect', async () => {
		const c = client();
		await c.connect();
		await c.connect();
		expect(sockets.map((s) => s.url)).toEqual(['ws://service.test/ws?token=a%20b%2Fc']);
	});

	it('does nothing without a token', async () => {
		token = null;
		await client().connect();
		expect(sockets).toHaveLength(0);
	});

	it('pings every 30 s while open and delivers parsed messages to every handler', async () => {
		const c = client();
		await c.connect();
		last().open();
		expect(c.isConnected()).toBe(true);
		await vi.advanceTimersByTimeAsync(60000);
		expect(last().sent).toEqual(['ping', 'ping']);
		const got: unknown[] = [];
		c.onMessage(() => {
			throw new Error('broken handler');
		});
		const remove = c.onMessage((m) => got.push(m));
		last().receive('pong');
		last().receive('not json');
		last().receive('{"type":"FOLDER_DELETED","payload":{"id":1}}');
		expect(got).toEqual([{ type: 'FOLDER_DELETED', payload: { id: 1 } }]);
		remove();
		last().receive('{"type":"X","payload":null}');
		expect(got).toHaveLength(1);
	});

	it.each([1006, 1008])('takes close %i before ever opening as a refused token', async (code) => {
		const c = client();
		await c.connect();
		last().drop(code);
		await vi.advanceTimersByTimeAsync(20000);
		expect(sockets).toHaveLength(1);
		expect(toasts).toEqual([]);
	});

	it('retries three times, 3 s apart, then shows the toast once', async () => {
		const c = client();
		await c.connect();
		last().open();
		last().drop(1006);
		for (let attempt = 1; attempt <= 3; attempt++) {
			await vi.advanceTimersByTimeAsync(2999);
			expect(sockets).toHaveLength(attempt);
			await vi.advanceTimersByTimeAsync(1);
			expect(sockets).toHaveLength(attempt + 1);
			last().drop(1006);
		}
		await vi.advanceTimersByTimeAsync(30000);
		expect(sockets).toHaveLength(4);
		expect(toasts).toEqual([CONNECTION_LOST_MESSAGE]);
	});

	it('starts counting again after a successful reconnection', async () => {
		const c = client();
		await c.connect();
		last().open();
		for (let round = 0; round < 3; round++) {
			last().drop(1011);
			await vi.advanceTimersByTimeAsync(3000);
			last().open();
		}
		expect(sockets).toHaveLength(4);
		expect(toasts).toEqual([]);
	});

	it('disconnect stops pings, retries and handlers', async () => {
		const c = client();
		const handler = vi.fn();
		c.onMessage(handler);
		await c.connect();
		const socket = last();
		socket.open();
		c.disconnect();
		expect(socket.readyState).toBe(WebSocket.CLOSED);
		socket.drop(1000);
		socket.receive('{"type":"X","payload":{}}');
		await vi.advanceTimersByTimeAsync(60000);
		expect(socket.sent).toEqual([]);
		expect(sockets).toHaveLength(1);
		expect(handler).not.toHaveBeenCalled();
		expect(c.isConnected()).toBe(false);
		await flush();
	});
});
