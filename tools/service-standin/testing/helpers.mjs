import { WebSocket } from 'ws';
import { createStandin } from '../lib/app.mjs';

export async function startStandin(options = {}) {
	const standin = await createStandin(options);
	const port = await standin.listen(0);
	const base = `http://127.0.0.1:${port}`;

	async function call(method, path, { token, body, headers = {} } = {}) {
		const response = await fetch(base + path, {
			method,
			headers: {
				...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
				...(token ? { Authorization: `Bearer ${token}` } : {}),
				...headers
			},
			body: body !== undefined ? JSON.stringify(body) : undefined
		});
		const text = await response.text();
		return {
			status: response.status,
			headers: response.headers,
			data: text ? JSON.parse(text) : null
		};
	}

	async function token(email) {
		const { data } = await call('POST', '/__control/token', { body: email ? { email } : {} });
		return data.access_token;
	}

	/** Opens a socket; resolves with it and a queue of received texts, or rejects with the HTTP status. */
	function socket(tokenValue) {
		return new Promise((resolve, reject) => {
			const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${encodeURIComponent(tokenValue)}`);
			const received = [];
			const waiters = [];
			ws.on('message', (data) => {
				received.push(String(data));
				while (waiters.length) waiters.shift()();
			});
			ws.next = () =>
				new Promise((res) => {
					if (received.length) return res(received.shift());
					waiters.push(() => res(received.shift()));
				});
			ws.once('open', () => resolve(ws));
			ws.once('unexpected-response', (_req, res) =>
				reject(Object.assign(new Error('refused'), { status: res.statusCode }))
			);
			ws.once('error', reject);
		});
	}

	return { standin, port, base, call, token, socket, close: () => standin.close() };
}
