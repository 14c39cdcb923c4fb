/// <reference types="node" />
// The long transcript (3 hours, ~2,000 turns): from a link click on the
// dashboard to the body painted, and the script time each player time update
// costs while playing, in Chromium and in the desktop host's web view.
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import {
	appUrl,
	launchBrowser,
	openContext,
	standin,
	standinUrl
} from '../tests/e2e/support/browser';
import { note, report } from './support/figures';
import { HostSession, hostBinary } from './support/host';
import { NAVIGATE_AND_PAINT, TIME_UPDATES } from './support/pageScripts';
import { inChromium, inHost } from './support/run';

const LONG = '/t/demo-seminaire-3h';
const BODY_PAINTED = '[data-testid=transcript-body] [data-sentence-id]';
const BODY = '[data-testid=transcript-body]';
const DASHBOARD_READY =
	"location.pathname === '/dashboard' && document.readyState === 'complete' &&" +
	" !!document.querySelector('[role=tree]') && !document.querySelector('[data-testid=transcript-body]')";
const RUNS = 7;
const UPDATES = 300;
const PAINT_GOAL_MS = 1000;
const UPDATE_GOAL_MS = 2;

interface Navigation {
	painted: number;
	answered: number | null;
	complete: number;
}
interface Updates {
	times: number[];
	changes: number[];
}

type Run = <T>(script: string, args: unknown[]) => Promise<T>;

/** The same steps wherever the page runs: `back` returns to the dashboard. */
async function measure(where: string, run: Run, back: () => Promise<void>) {
	const painted: number[] = [];
	const afterAnswer: number[] = [];
	const complete: number[] = [];
	for (let i = 0; i < RUNS; i++) {
		await back();
		const one = await run<Navigation>(NAVIGATE_AND_PAINT, [
			LONG,
			BODY_PAINTED,
			BODY,
			'/transcription/demo-seminaire-3h'
		]);
		// The first run pays for the code of the page and a cold document cache.
		if (i === 0) note(where, `first navigation: painted ${one.painted.toFixed(0)} ms`);
		else {
			painted.push(one.painted);
			if (one.answered !== null) afterAnswer.push(one.painted - one.answered);
			complete.push(one.complete);
		}
	}
	report(where, 'link click → body painted', painted, PAINT_GOAL_MS);
	report(where, "document answered → body painted (the page's own part)", afterAnswer);
	report(where, 'link click → every turn drawn', complete);
	const updates = await run<Updates>(TIME_UPDATES, [UPDATES, 0.25, 600]);
	report(where, 'script per time update', updates.times, UPDATE_GOAL_MS);
	const rerendered = updates.changes.filter((n) => n > 0).length;
	note(where, `time updates that changed the body's markup: ${rerendered} of ${UPDATES}`);
}

describe('long transcript', () => {
	let browser: Browser;
	beforeAll(async () => {
		browser = await launchBrowser();
	});
	afterAll(async () => {
		await browser?.close();
	});

	it('in Chromium', async () => {
		await standin.reset();
		const context = await openContext(browser);
		await context.addInitScript(() => {
			const w = window as unknown as { __NORVANE_SETTINGS__: Record<string, unknown> };
			w.__NORVANE_SETTINGS__ = { ...w.__NORVANE_SETTINGS__, exposePlayback: true };
		});
		const page: Page = await context.newPage();
		await page.setViewportSize({ width: 1280, height: 860 });
		await page.goto(appUrl() + '/favicon.svg');
		await page.evaluate((t) => localStorage.setItem('authToken', t), await standin.token());
		await page.goto(appUrl() + '/dashboard');
		const cdp = await context.newCDPSession(page);
		await cdp.send('Performance.enable');
		await measure(
			'chromium',
			(script, args) => inChromium(page, script, args),
			async () => {
				if (!page.url().endsWith('/dashboard')) {
					await page.goBack();
				}
				await page.waitForFunction(DASHBOARD_READY, undefined, { timeout: 60000 });
				await page.waitForTimeout(300);
			}
		);
		// Chromium's own count of script time, over a second series of updates.
		const scriptSeconds = async () =>
			(
				(await cdp.send('Performance.getMetrics')) as {
					metrics: Array<{ name: string; value: number }>;
				}
			).metrics.find((m) => m.name === 'ScriptDuration')!.value;
		const before = await scriptSeconds();
		await inChromium(page, TIME_UPDATES, [UPDATES, 0.25, 1800]);
		const after = await scriptSeconds();
		note(
			'chromium',
			`ScriptDuration per time update (DevTools metric, harness included): ${(((after - before) * 1000) / UPDATES).toFixed(3)} ms`
		);
		await context.close();
	});

	it('in the desktop host', async () => {
		const binary = hostBinary();
		if ('missing' in binary) {
			note('host', `skipped: ${binary.missing}`);
			return;
		}
		await standin.reset();
		const host = await HostSession.start(binary.path, standinUrl(), { exposePlayback: true });
		try {
			await host.execute(
				"localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]); return true;",
				[await standin.token(), host.origin + '/dashboard']
			);
			await host.waitFor("document.readyState === 'complete' && !!window.__NORVANE_HOST__");
			await measure(
				'host',
				(script, args) => inHost(host, script, args),
				async () => {
					const onBody = await host.execute(
						"return !!document.querySelector('[data-testid=transcript-body]');"
					);
					if (onBody) await host.execute('history.back(); return true;');
					await host.waitFor(DASHBOARD_READY);
					await new Promise((r) => setTimeout(r, 300));
				}
			);
		} finally {
			await host.stop();
		}
	});
});
