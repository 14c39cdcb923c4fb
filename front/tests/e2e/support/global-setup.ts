/// <reference types="node" />
// Builds the front end when it is missing or stale, then starts the static
// server and one service stand-in per worker (files running side by side must
// not reset or change each other's service) for the whole run.
import { spawn, type ChildProcess } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { ensureBuilt } from '../../../scripts/ensure-built.mjs';
import { startStaticServer } from '../../../scripts/static-server.mjs';

const front = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const standinEntry = resolve(front, '../tools/service-standin/server.mjs');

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
		/** One stand-in a worker, by `VITEST_POOL_ID` (see browser.ts). */
		standinUrls: string[];
	}
}

export default async function setup(project: TestProject) {
	// NORVANE_FRONT_BUILD serves another build as is (a benchmark comparing two builds).
	const build = process.env.NORVANE_FRONT_BUILD;
	if (!build) ensureBuilt(front);
	const site = await startStaticServer(build ? resolve(build) : join(front, 'build'));
	// One by one (fileParallelism off), vitest resolves maxWorkers to 1.
	const workers = Math.max(1, project.config.maxWorkers);
	const standins = await Promise.all(Array.from({ length: workers }, () => startStandin()));
	project.provide('appUrl', site.url);
	project.provide(
		'standinUrls',
		standins.map((standin) => standin.url)
	);
	return async () => {
		for (const standin of standins) standin.child.kill('SIGTERM');
		await site.close();
	};
}
