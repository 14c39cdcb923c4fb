/// <reference types="node" />
// What every browser test file shares: a Chromium, a stand-in reset to its
// fixtures before each test, and the test's contexts closed after it.
import { afterEach, beforeAll, beforeEach } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { appUrl, launchBrowser, openContext, standin, type ContextOptions } from './browser';

export interface BrowserSuite {
	readonly browser: Browser;
	/** A fresh context closed after the test. */
	context(options?: ContextOptions): Promise<BrowserContext>;
	/** A fresh context and its first page. */
	page(options?: ContextOptions): Promise<{ context: BrowserContext; page: Page }>;
	/**
	 * A page of a context signed in as `email` (the stand-in's demo user by
	 * default) through a stored session, opened on `path`; returns the token.
	 */
	signedIn(
		path: string,
		options?: ContextOptions & { email?: string }
	): Promise<{ context: BrowserContext; page: Page; token: string }>;
}

// One Chromium of each kind for the whole run: the files run in one process
// (`isolate: false` in vitest.e2e.config.ts) and each test has contexts of its
// own, so a launch per file bought nothing but its seconds. Playwright stops
// the browsers when that process ends; one that went away is started again.
const browsers = new Map<string, Promise<Browser>>();

async function sharedBrowser(options: { media?: boolean }): Promise<Browser> {
	const kind = options.media ? 'media' : 'plain';
	const running = await browsers.get(kind)?.catch(() => undefined);
	if (running?.isConnected()) return running;
	const launching = launchBrowser(options);
	browsers.set(kind, launching);
	return launching;
}

export function browserSuite(options: { media?: boolean } = {}): BrowserSuite {
	let browser: Browser | undefined;
	const contexts: BrowserContext[] = [];
	beforeAll(async () => {
		browser = await sharedBrowser(options);
	});
	beforeEach(async () => {
		await standin.reset();
	});
	afterEach(async () => {
		for (const context of contexts.splice(0)) await context.close();
	});
	const suite: BrowserSuite = {
		get browser() {
			if (!browser) throw new Error('e2e: no browser before the suite starts');
			return browser;
		},
		async context(contextOptions) {
			const context = await openContext(suite.browser, contextOptions);
			contexts.push(context);
			return context;
		},
		async page(contextOptions) {
			const context = await suite.context(contextOptions);
			return { context, page: await context.newPage() };
		},
		async signedIn(path, { email, ...contextOptions } = {}) {
			const token = await standin.token(email);
			const opened = await suite.page({ ...contextOptions, token });
			await opened.page.goto(appUrl() + path);
			return { ...opened, token };
		}
	};
	return suite;
}
