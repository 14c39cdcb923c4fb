/// <reference types="node" />
// Builds the front end when it is missing or older than its sources, then
// starts the static server and the service stand-in on free ports for the run.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { startStaticServer } from './static-server';

const front = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const standinEntry = resolve(front, '../tools/service-standin/server.mjs');

function newestMtime(path: string): number {
	if (!existsSync(path)) return 0;
	const info = statSync(path);
	if (!info.isDirectory()) return info.mtimeMs;
	let newest = info.mtimeMs;
	for (const name of readdirSync(path)) newest = Math.max(newest, newestMtime(join(path, name)));
	return newest;
}

function ensureBuilt(): void {
	const index = join(front, 'build', 'index.html');
	const inputs = ['src', 'static', 'package-lock.json', 'svelte.config.js', 'vite.config.ts'];
	const newestInput = Math.max(...inputs.map((p) => newestMtime(join(front, p))));
	if (existsSync(index) && statSync(index).mtimeMs >= newestInput) return;
	console.log('e2e: building the front end');
	// Vitest's own variables (VITEST, NODE_ENV=test) would turn the build into a test build.
	const env = Object.fromEntries(
		Object.entries(process.env).filter(([key]) => !key.startsWith('VITEST') && key !== 'NODE_ENV')
	);
	const result = spawnSync('npm', ['run', 'build'], {
		cwd: front,
		stdio: 'inherit',
		env: { ...env, NODE_ENV: 'production' }
	});
	if (result.status !== 0) throw new Error('e2e: "npm run build" failed');
}

function startStandin(): Promise<{ url: string; child: ChildProcess }> {
	return new Promise((resolvePromise, reject) => {
		const child = spawn(process.execPath, [standinEntry, '--port', '0', '--host', '127.0.0.1'], {
			stdio: ['ignore', 'pipe', 'inherit']
		});
		let output = '';
		const timer = setTimeout(() => reject(new Error('e2e: the stand-in did not start')), 15000);
		child.stdout!.on('data', (chunk) => {
			output += String(chunk);
			const match = /listening on (http:\/\/[\d.]+:\d+)/.exec(output);
			if (match) {
				clearTimeout(timer);
				resolvePromise({ url: match[1], child });
			}
		});
		child.once('exit', (code) => {
			clearTimeout(timer);
			reject(new Error(`e2e: the stand-in exited (${code})`));
		});
	});
}

declare module 'vitest' {
	export interface ProvidedContext {
		appUrl: string;
		standinUrl: string;
	}
}

export default async function setup(project: TestProject) {
	ensureBuilt();
	const site = await startStaticServer(join(front, 'build'));
	const standin = await startStandin();
	project.provide('appUrl', site.url);
	project.provide('standinUrl', standin.url);
	return async () => {
		standin.child.kill('SIGTERM');
		await site.close();
	};
}
