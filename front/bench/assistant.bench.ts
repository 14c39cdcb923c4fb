/// <reference types="node" />
// The assistant beside the long transcript (3 hours, ~2,000 turns): the main
// thread's work (script, style and layout, as DevTools counts it) per streamed
// chunk, the time from the last chunk to the Markdown painted, and whether
// streaming touches the transcript body, in Chromium.
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appUrl, control, launchBrowser, openContext, standin } from '../tests/e2e/support/browser';
import { note, report } from './support/figures';

const LONG = '/t/demo-seminaire-3h';
const RUNS = 5;
const CHUNKS = 40;
const CHUNK_GOAL_MS = 4;
const RENDER_GOAL_MS = 50;

interface Streamed {
	chunks: number;
	lastChunkToPainted: number;
	bodyMutations: number;
}

// Runs in the page: asks, counts the chunks shown, and times the last chunk to the Markdown painted.
const ASK_AND_MEASURE = async (question: string): Promise<Streamed> => {
	const box = document.querySelector<HTMLTextAreaElement>('[data-testid=question-input]')!;
	const body = document.querySelector('[data-testid=transcript-body]')!;
	let bodyMutations = 0;
	const bodyWatch = new MutationObserver((records) => (bodyMutations += records.length));
	bodyWatch.observe(body, {
		subtree: true,
		childList: true,
		characterData: true,
		attributes: true
	});
	let chunks = 0;
	let lastChunkAt = 0;
	let seen = '';
	const paneWatch = new MutationObserver(() => {
		const text = document.querySelector('[data-streaming=true]')?.textContent ?? null;
		if (text !== null && text !== seen) {
			seen = text;
			chunks += 1;
			lastChunkAt = performance.now();
		}
	});
	const pane = document.querySelector('[data-testid=assistant]')!;
	paneWatch.observe(pane, { subtree: true, childList: true, characterData: true });
	box.value = question;
	box.dispatchEvent(new Event('input', { bubbles: true }));
	box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
	const painted = await new Promise<number>((resolve) => {
		const done = new MutationObserver(() => {
			const answers = pane.querySelectorAll('[data-role=assistant] [data-testid=answer-markdown]');
			const last = answers[answers.length - 1];
			if (last && last.textContent?.includes(question)) {
				done.disconnect();
				requestAnimationFrame(() => resolve(performance.now()));
			}
		});
		done.observe(pane, { subtree: true, childList: true });
	});
	paneWatch.disconnect();
	bodyWatch.disconnect();
	return { chunks, lastChunkToPainted: painted - lastChunkAt, bodyMutations };
};

describe('assistant beside the long transcript', () => {
	let browser: Browser;
	beforeAll(async () => {
		browser = await launchBrowser();
	});
	afterAll(async () => {
		await browser?.close();
	});

	it('in Chromium', async () => {
		await standin.reset();
		await control('POST', 'assistant', { chunkDelayMs: 40, chunks: CHUNKS });
		const context = await openContext(browser);
		const page = await context.newPage();
		await page.setViewportSize({ width: 1280, height: 860 });
		await page.goto(appUrl() + '/favicon.svg');
		await page.evaluate((t) => localStorage.setItem('authToken', t), await standin.token());
		await page.goto(appUrl() + LONG);
		await page.waitForSelector('[data-testid=transcript-body] [data-sentence-id]', {
			timeout: 60000
		});
		await page.waitForSelector('[data-testid=question-input]');
		const cdp = await context.newCDPSession(page);
		await cdp.send('Performance.enable');
		const KINDS = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
		const busySeconds = async () => {
			const { metrics } = (await cdp.send('Performance.getMetrics')) as {
				metrics: Array<{ name: string; value: number }>;
			};
			return KINDS.map((name) => metrics.find((m) => m.name === name)?.value ?? 0);
		};
		const perChunk: number[] = [];
		const perKind: number[][] = KINDS.map(() => []);
		const toPainted: number[] = [];
		let mutations = 0;
		for (let i = 0; i < RUNS; i++) {
			const before = await busySeconds();
			const run = (await page.evaluate(ASK_AND_MEASURE, `Question ${i + 1} ?`)) as Streamed;
			const after = await busySeconds();
			const chunks = Math.max(1, run.chunks);
			const spent = after.map((value, k) => ((value - before[k]) * 1000) / chunks);
			spent.forEach((value, k) => perKind[k].push(value));
			perChunk.push(spent.reduce((a, b) => a + b, 0));
			toPainted.push(run.lastChunkToPainted);
			mutations += run.bodyMutations;
			await page.waitForFunction(
				() =>
					document.querySelector('[data-testid=assistant]')?.getAttribute('data-busy') === 'false'
			);
		}
		report(
			'chromium',
			'main-thread work per chunk (whole answer ÷ chunks)',
			perChunk,
			CHUNK_GOAL_MS
		);
		KINDS.forEach((kind, k) => report('chromium', `  of which ${kind}`, perKind[k]));
		report('chromium', 'last chunk → Markdown painted', toPainted, RENDER_GOAL_MS);
		note('chromium', `transcript body changes while answers streamed: ${mutations}`);
		await context.close();
	});
});
