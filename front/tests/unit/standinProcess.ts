/// <reference types="node" />
// The service stand-in in its own process on a free port, for component tests
// that talk to it over HTTP (its socket library cannot load under jsdom).
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';

const entry = resolve(__dirname, '../../../tools/service-standin/server.mjs');

export interface StandinProcess {
	base: string;
	child: ChildProcess;
	/** A JSON request; null data for an empty answer. */
	call: (
		method: string,
		path: string,
		options?: { body?: unknown; token?: string }
	) => Promise<{ status: number; data: unknown }>;
	token: (email?: string) => Promise<string>;
	stop: () => void;
}

export function startStandinProcess(): Promise<StandinProcess> {
	return new Promise((done, fail) => {
		const child = spawn(process.execPath, [entry, '--port', '0', '--host', '127.0.0.1'], {
			stdio: ['ignore', 'pipe', 'inherit']
		});
		let output = '';
		child.once('exit', (code) => fail(new Error(`the stand-in exited (${code})`)));
		child.stdout!.on('data', (chunk) => {
			output += String(chunk);
			const match = /listening on (http:\/\/[\d.]+:\d+)/.exec(output);
			if (!match) return;
			const base = match[1];
			const call: StandinProcess['call'] = async (method, path, options = {}) => {
				const response = await fetch(base + path, {
					method,
					headers: {
						...(options.body === undefined ? {} : { 'Content-Type': 'application/json' }),
						...(options.token ? { Authorization: 'Bearer ' + options.token } : {})
					},
					body: options.body === undefined ? undefined : JSON.stringify(options.body)
				});
				const text = await response.text();
				return { status: response.status, data: text ? JSON.parse(text) : null };
			};
			done({
				base,
				child,
				call,
				token: async (email) =>
					(
						(await call('POST', '/__control/token', { body: email ? { email } : {} })).data as {
							access_token: string;
						}
					).access_token,
				stop: () => void child.kill('SIGTERM')
			});
		});
	});
}
