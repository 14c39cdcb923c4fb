/// <reference types="node" />
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
	context = await suite.context();
	page = await context.newPage();
});

const path = () => {
	const url = new URL(page.url());
	return url.pathname + url.search;
};

describe('session', () => {
	it('sends a signed-in page opened without token to the sign-in page with a way back', async () => {
		await page.goto(appUrl() + '/dashboard?tab=record');
		await page.waitForURL((url) => url.pathname === '/login');
		expect(path()).toBe('/login?redirect=' + encodeURIComponent('/dashboard?tab=record'));
	});

	it('fetches the user with a stored token', async () => {
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/dashboard');
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('demo@norvane.test');
		const { requests } = await standin.state();
		expect(requests.map((r) => `${r.method} ${r.path}`)).toEqual(
			expect.arrayContaining(['GET /users/me', 'GET /special_versions'])
		);
	});

	it('takes a token handed over in the address and removes it', async () => {
		const token = await standin.token();
		await page.goto(appUrl() + '/dashboard?authToken=' + encodeURIComponent(token) + '&x=1');
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('demo@norvane.test');
		await eventually(() => expect(path()).toBe('/dashboard?x=1'));
		expect(await page.evaluate(() => localStorage.getItem('authToken'))).toBe(token);
	});

	it('signs out on a forced 401 and comes back with sessionExpired', async () => {
		await storeToken(page, await standin.token());
		await standin.force({ path: '/special_versions', status: 401, times: 1 });
		await page.goto(appUrl() + '/dashboard?tab=1');
		await page.waitForURL((url) => url.searchParams.get('sessionExpired') === 'true');
		expect(path()).toBe(
			'/login?redirect=' + encodeURIComponent('/dashboard?tab=1') + '&sessionExpired=true'
		);
		expect(await page.evaluate(() => localStorage.getItem('authToken'))).toBeNull();
	});

	it('follows an in-app redirect but not one to another site', async () => {
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/dashboard?redirect=' + encodeURIComponent('https://example.org'));
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('demo@norvane.test');
		await eventually(() => expect(path()).toBe('/dashboard'));
		expect(new URL(page.url()).origin).toBe(appUrl());

		await page.goto(appUrl() + '/dashboard?redirect=' + encodeURIComponent('//example.org/x'));
		await eventually(() => expect(path()).toBe('/dashboard'));

		await page.goto(
			appUrl() + '/dashboard?redirect=' + encodeURIComponent('/dashboard?welcome=true')
		);
		await eventually(() => expect(path()).toBe('/dashboard?welcome=true'));
	});

	it('shows service texts in toasts as text', async () => {
		await storeToken(page, await standin.token());
		await standin.force({
			path: '/special_versions',
			status: 500,
			body: { detail: '<img src=x onerror="document.title=\'pwned\'">' },
			times: 1
		});
		await page.goto(appUrl() + '/dashboard');
		await eventually(async () =>
			expect(await toastMessages(page)).toEqual(['<img src=x onerror="document.title=\'pwned\'">'])
		);
		expect(await page.locator('#norvane-toasts img').count()).toBe(0);
		expect(await page.title()).not.toBe('pwned');
	});
});
