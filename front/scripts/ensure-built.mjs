// Builds the front end when front/build is missing or older than its sources.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

/** @param {string} path @returns {number} */
function newestMtime(path) {
	if (!existsSync(path)) return 0;
	const info = statSync(path);
	if (!info.isDirectory()) return info.mtimeMs;
	let newest = info.mtimeMs;
	for (const name of readdirSync(path)) newest = Math.max(newest, newestMtime(join(path, name)));
	return newest;
}

/** @param {string} front the front-end folder */
export function ensureBuilt(front) {
	const index = join(front, 'build', 'index.html');
	const inputs = ['src', 'static', 'package-lock.json', 'svelte.config.js', 'vite.config.ts'];
	const newestInput = Math.max(...inputs.map((p) => newestMtime(join(front, p))));
	if (existsSync(index) && statSync(index).mtimeMs >= newestInput) return;
	console.log('Building the front end (front/build is missing or stale)');
	// A test runner's variables (VITEST, NODE_ENV=test) would turn this into a test build.
	const env = Object.fromEntries(
		Object.entries(process.env).filter(([key]) => !key.startsWith('VITEST') && key !== 'NODE_ENV')
	);
	const result = spawnSync('npm', ['run', 'build'], {
		cwd: front,
		stdio: 'inherit',
		env: { ...env, NODE_ENV: 'production' }
	});
	if (result.status !== 0) throw new Error('"npm run build" failed');
}
