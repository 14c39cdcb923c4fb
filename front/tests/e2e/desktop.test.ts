/// <reference types="node" />
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, eventually, hostCalls, hostEmit, standin, storeToken } from './support/browser';
import { browserSuite } from './support/suite';

const WEBSITE = 'https://site.norvane.test';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
	context = await suite.context({ desktopHost: true, websiteBaseUrl: WEBSITE });
	page = await context.newPage();
});

const path = () => {
	const url = new URL(page.url());
	return url.pathname + url.search + url.hash;
};

async function signedInDashboard() {
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/dashboard');
	await expect
		.poll(() => page.getByTestId('signed-in-email').textContent())
		.toBe('demo@norvane.test');
}

describe('inside the desktop host', () => {
	it('opens "/" on the sign-in page without a session, on the dashboard with one', async () => {
		await page.goto(appUrl() + '/');
		await eventually(() => expect(path()).toBe('/login'));
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/');
		await eventually(() => expect(path()).toBe('/dashboard'));
	});

	it('marks the document and drags the window from the title strip', async () => {
		await page.goto(appUrl() + '/login');
		await eventually(async () =>
			expect(await page.evaluate(() => document.documentElement.className)).toContain(
				'platform-desktop'
			)
		);
		const strip = page.locator('[data-host-drag-region]');
		const box = (await strip.boundingBox())!;
		expect(box.y).toBe(0);
		await page.mouse.move(box.x + 200, box.y + 5);
		await page.mouse.down();
		await page.mouse.up();
		expect(await hostCalls(page)).toContainEqual({ name: 'window.start_dragging', args: {} });
	});

	it('follows deep links inside the application only', async () => {
		await signedInDashboard();
		await hostEmit(page, 'deep-link-received', 'norvane://dashboard?tab=record');
		await eventually(() => expect(path()).toBe('/dashboard?tab=record'));
		await hostEmit(page, 'deep-link-received', 'https://evil.example/dashboard?from=mail#top');
		await eventually(() => expect(path()).toBe('/dashboard?from=mail#top'));
		expect(new URL(page.url()).origin).toBe(appUrl());
	});

	it('never takes a session token from a deep link or a later address', async () => {
		await signedInDashboard();
		const own = await page.evaluate(() => localStorage.getItem('authToken'));
		const other = await standin.token('camille.martin@norvane.test');
		const stored = () => page.evaluate(() => localStorage.getItem('authToken'));

		await hostEmit(page, 'deep-link-received', `norvane://nowhere?authToken=${other}&x=1`);
		await eventually(() => expect(path()).toBe('/nowhere?x=1'));
		// A link inside the page that reaches a page reading the token.
		await page.goto(appUrl() + '/dashboard');
		await page.getByTestId('signed-in-email').waitFor();
		await page.evaluate((href) => {
			const a = document.createElement('a');
			a.id = 'swap';
			a.href = href;
			a.textContent = 'swap';
			document.querySelector('main')!.append(a);
		}, `/t/demo-reunion-equipe?authToken=${other}`);
		await page.click('#swap');
		await eventually(() => {
			expect(path()).toMatch(/^\/t\/demo-reunion-equipe/);
			expect(path()).not.toContain('authToken');
		});
		// The window reloaded at an address carrying one.
		await page.goto(appUrl() + `/dashboard?authToken=${other}&y=2`);
		await eventually(() => expect(path()).toBe('/dashboard?y=2'));
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('demo@norvane.test');
		expect(await stored()).toBe(own);
	});

	it('opens links that leave the application through the host', async () => {
		await signedInDashboard();
		await page.evaluate(() => {
			for (const [id, href, target] of [
				['out', 'https://example.org/doc?a=1', ''],
				['legal', '/legal/cgu#art-2', ''],
				['blank', '/dashboard', '_blank']
			]) {
				const a = document.createElement('a');
				a.id = id;
				a.href = href;
				a.textContent = id;
				if (target) a.target = target;
				document.querySelector('main')!.append(a);
			}
		});
		for (const id of ['out', 'legal', 'blank']) await page.click('#' + id);
		const opened = (await hostCalls(page)).filter((c) => c.name === 'opener.open');
		expect(opened.map((c) => c.args)).toEqual([
			{ path: 'https://example.org/doc?a=1' },
			{ path: WEBSITE + '/legal/cgu#art-2' },
			{ path: appUrl() + '/dashboard' }
		]);
		expect(path()).toBe('/dashboard');
		expect(context.pages()).toHaveLength(1);
	});
});
