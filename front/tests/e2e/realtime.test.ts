/// <reference types="node" />
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	eventually,
	launchBrowser,
	openContext,
	standin,
	storeToken,
	toastMessages
} from './support/browser';

const LOST = 'WebSocket: Connexion temps réel perdue. Veuillez rafraîchir la page.';

let browser: Browser;
let context: BrowserContext;
let page: Page;
let socketsOpened: number;

beforeAll(async () => {
	browser = await launchBrowser();
});
afterAll(async () => {
	await browser?.close();
});
beforeEach(async () => {
	await standin.reset();
	context = await openContext(browser);
	page = await context.newPage();
	socketsOpened = 0;
	page.on('websocket', () => {
		socketsOpened += 1;
	});
	await storeToken(page, await standin.token());
});
afterEach(async () => {
	await context?.close();
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('realtime channel', () => {
	it('does not retry a socket refused before it ever opened, and shows no toast', async () => {
		await standin.refuseSockets(true);
		await page.goto(appUrl() + '/dashboard');
		await eventually(() => expect(socketsOpened).toBe(1));
		await sleep(7000);
		expect(socketsOpened).toBe(1);
		expect(await toastMessages(page)).toEqual([]);
	});

	it('reconnects three times after losing an open socket, then shows the toast once', async () => {
		await page.goto(appUrl() + '/dashboard');
		await eventually(async () => expect((await standin.state()).sockets).toBe(1));
		await standin.closeSockets({ code: 1011, refuseNew: true });
		await eventually(async () => expect(await toastMessages(page)).toEqual([LOST]), 20000);
		expect(socketsOpened).toBe(4);
		await sleep(4000);
		expect(await toastMessages(page)).toEqual([LOST]);
		expect(socketsOpened).toBe(4);
	});

	it('moves to the dashboard when the transcript on screen is deleted', async () => {
		await page.goto(appUrl() + '/dashboard');
		await eventually(async () => expect((await standin.state()).sockets).toBe(1));
		await page.evaluate(() => history.replaceState(history.state, '', '/t/demo-bienvenue'));
		await standin.push('TRANSCRIPTION_DELETED', { identifier: 'demo-bienvenue' });
		await eventually(() => expect(new URL(page.url()).pathname).toBe('/dashboard'));
	});
});
