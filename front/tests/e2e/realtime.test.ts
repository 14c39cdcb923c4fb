/// <reference types="node" />
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const LOST = 'WebSocket: Connexion temps réel perdue. Veuillez rafraîchir la page.';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;
let socketsOpened: number;
let logs: string[];

beforeEach(async () => {
	context = await suite.context();
	page = await context.newPage();
	socketsOpened = 0;
	page.on('websocket', () => {
		socketsOpened += 1;
	});
	logs = [];
	page.on('console', (message) => logs.push(message.text()));
	await storeToken(page, await standin.token());
});

/** Socket closes the page has handled (a retry, if any, is planned by then). */
const handledCloses = () => logs.filter((text) => text === 'WebSocket: Disconnected').length;

describe('realtime channel', () => {
	it('does not retry a socket refused before it ever opened, and shows no toast', async () => {
		// The page's clock jumps over the retry delay instead of the test waiting it out.
		await page.clock.install();
		await standin.refuseSockets(true);
		await page.goto(appUrl() + '/dashboard');
		await eventually(() => expect(handledCloses()).toBe(1));
		expect(socketsOpened).toBe(1);
		await page.clock.runFor(7000);
		expect(socketsOpened).toBe(1);
		expect(await toastMessages(page)).toEqual([]);
	});

	it('reconnects three times after losing an open socket, then shows the toast once', async () => {
		await page.clock.install();
		await page.goto(appUrl() + '/dashboard');
		await eventually(async () => expect((await standin.state()).sockets).toBe(1));
		await standin.closeSockets({ code: 1011, refuseNew: true });
		for (let closes = 1; closes <= 3; closes += 1) {
			await eventually(() => expect(handledCloses()).toBe(closes));
			expect(await toastMessages(page)).toEqual([]);
			await page.clock.runFor(3000);
		}
		await eventually(async () => expect(await toastMessages(page)).toEqual([LOST]));
		expect(socketsOpened).toBe(4);
		// Less than the toast's own five seconds: it is still there, and alone.
		await page.clock.runFor(4000);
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
