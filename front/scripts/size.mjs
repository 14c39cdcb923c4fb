// Prints the gzip size of the JavaScript a browser loads for "/login" (goal:
// at most 150 KB). Loads the built page in Debian's Chromium and adds up every
// script it fetched, each compressed at level 9.
import { gzipSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { launchOptions } from './chromium.mjs';
import { ensureBuilt } from './ensure-built.mjs';
import { startStaticServer } from './static-server.mjs';

const front = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const route = process.argv[2] ?? '/login';
const GOAL_KB = 150;

ensureBuilt(front);
const site = await startStaticServer(join(front, 'build'));
const browser = await chromium.launch(launchOptions());
try {
	const page = await browser.newPage();
	/** @type {Map<string, Promise<Buffer>>} */
	const scripts = new Map();
	page.on('response', (response) => {
		const url = response.url();
		const type = response.headers()['content-type'] ?? '';
		if (url.startsWith(site.url) && type.includes('javascript')) scripts.set(url, response.body());
	});
	await page.goto(site.url + route, { waitUntil: 'networkidle' });
	let raw = 0;
	let gzip = 0;
	const rows = [];
	for (const [url, body] of scripts) {
		const bytes = await body;
		const packed = gzipSync(bytes, { level: 9 }).length;
		raw += bytes.length;
		gzip += packed;
		rows.push([new URL(url).pathname, packed]);
	}
	rows.sort((a, b) => Number(b[1]) - Number(a[1]));
	for (const [path, packed] of rows)
		console.log(`${(Number(packed) / 1024).toFixed(1).padStart(8)} KB  ${path}`);
	const kb = gzip / 1024;
	console.log(
		`JavaScript loaded by "${route}": ${scripts.size} files, ${(raw / 1024).toFixed(1)} KB, ${kb.toFixed(1)} KB gzip (goal ≤ ${GOAL_KB} KB)`
	);
	if (kb > GOAL_KB) process.exitCode = 1;
} finally {
	await browser.close();
	await site.close();
}
