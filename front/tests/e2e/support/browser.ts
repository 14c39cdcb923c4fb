/// <reference types="node" />
// Debian's Chromium driven by playwright-core, pointed at the stand-in.
import {
	chromium,
	type Browser,
	type BrowserContext,
	type Download,
	type Page
} from 'playwright-core';
import { inject } from 'vitest';
import { launchOptions } from '../../../scripts/chromium.mjs';

export function launchBrowser(options: { media?: boolean } = {}): Promise<Browser> {
	return chromium.launch(launchOptions(options));
}

export const appUrl = () => inject('appUrl');
/** This worker's own stand-in: files running side by side never share one. */
export const standinUrl = () => {
	const urls = inject('standinUrls');
	return urls[(Number(process.env.VITEST_POOL_ID ?? 1) - 1) % urls.length];
};

export interface ContextOptions {
	desktopHost?: boolean;
	websiteBaseUrl?: string;
	/** A session token already stored in the app's origin, as after a sign-in. */
	token?: string;
}

/** A fresh context whose pages talk to the stand-in of this run. */
export async function openContext(
	browser: Browser,
	options: ContextOptions = {}
): Promise<BrowserContext> {
	const context = await browser.newContext(
		options.token
			? {
					storageState: {
						cookies: [],
						origins: [
							{ origin: appUrl(), localStorage: [{ name: 'authToken', value: options.token }] }
						]
					}
				}
			: {}
	);
	const api = standinUrl();
	const settings = {
		apiBaseUrl: api,
		realtimeBaseUrl: api.replace(/^http/, 'ws'),
		...(options.websiteBaseUrl ? { websiteBaseUrl: options.websiteBaseUrl } : {})
	};
	await context.addInitScript((value) => {
		(window as unknown as { __NORVANE_SETTINGS__: unknown }).__NORVANE_SETTINGS__ = value;
	}, settings);
	if (options.desktopHost) await context.addInitScript(fakeDesktopHost);
	return context;
}

/**
 * A stand-in for the host's bridge object: records every call in
 * `window.__hostCalls` and lets a test emit host events with `window.__hostEmit`.
 */
function fakeDesktopHost() {
	type Handler = (payload: unknown) => void;
	const w = window as unknown as Record<string, unknown>;
	const calls: Array<{ name: string; args: unknown }> = [];
	const listeners = new Map<string, Set<Handler>>();
	w.__hostCalls = calls;
	let nextId = 0;
	// Same record shape as the real bridge delivers.
	w.__hostEmit = (event: string, payload: unknown) => {
		for (const handler of listeners.get(event) ?? []) handler({ event, id: nextId++, payload });
	};
	w.__NORVANE_HOST__ = {
		invoke: (name: string, args: unknown) => {
			calls.push({ name, args });
			return Promise.resolve(null);
		},
		listen: (event: string, handler: Handler) => {
			if (!listeners.has(event)) listeners.set(event, new Set());
			listeners.get(event)!.add(handler);
			return Promise.resolve(() => listeners.get(event)!.delete(handler));
		},
		emit: () => {}
	};
}

export const hostCalls = (page: Page) =>
	page.evaluate(
		() => (window as unknown as { __hostCalls: Array<{ name: string; args: unknown }> }).__hostCalls
	);

export const hostEmit = (page: Page, event: string, payload: unknown) =>
	page.evaluate(
		([e, p]) =>
			(window as unknown as { __hostEmit: (e: unknown, p: unknown) => void }).__hostEmit(e, p),
		[event, payload] as const
	);

/** Stores a session token in the app's origin, as a sign-in would. */
// Stored from a plain file of the origin: a page of the app would start its own
// session and realtime socket, racing the token being stored.
export async function storeToken(page: Page, token: string): Promise<void> {
	await page.goto(appUrl() + '/favicon.svg');
	await page.evaluate((t) => localStorage.setItem('authToken', t), token);
}

/** The bytes of a finished download, read through playwright-core. */
export async function downloadedBytes(download: Download): Promise<Buffer> {
	const chunks: Buffer[] = [];
	for await (const chunk of await download.createReadStream()) chunks.push(Buffer.from(chunk));
	return Buffer.concat(chunks);
}

export const toastMessages = (page: Page) =>
	page.locator('#norvane-toasts .toast-message').allTextContents();

/** A control route of the stand-in ("reset", "uploads", …); null for a 204 answer. */
export async function control(method: string, path: string, body?: unknown): Promise<unknown> {
	const response = await fetch(standinUrl() + '/__control/' + path, {
		method,
		headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	if (!response.ok) throw new Error(`control ${path}: ${response.status}`);
	return response.status === 204 ? null : response.json();
}

export const standin = {
	reset: () => control('POST', 'reset'),
	token: async (email?: string) =>
		((await control('POST', 'token', email ? { email } : {})) as { access_token: string })
			.access_token,
	force: (rule: {
		path: string;
		status: number;
		method?: string;
		body?: unknown;
		times?: number;
	}) => control('POST', 'force', rule),
	push: (type: string, payload: unknown, email?: string) =>
		control('POST', 'push', { type, payload, email }),
	closeSockets: (options: { code?: number; refuseNew?: boolean }) =>
		control('POST', 'close-sockets', options),
	refuseSockets: (refuse: boolean) =>
		control('POST', 'close-sockets', { refuseNew: refuse, code: 1000 }),
	state: () =>
		control('GET', 'state') as Promise<{
			sockets: number;
			upgrades: number;
			requests: Array<{ method: string; path: string; query: string }>;
		}>
};

/** Polls until the check passes or the time is up. */
export async function eventually<T>(check: () => Promise<T> | T, timeoutMs = 10000): Promise<T> {
	const end = Date.now() + timeoutMs;
	let lastError: unknown;
	while (Date.now() < end) {
		try {
			return await check();
		} catch (error) {
			lastError = error;
			await new Promise((r) => setTimeout(r, 100));
		}
	}
	throw lastError;
}
