/// <reference types="node" />
// The admin panel in Chromium against the stand-in: the administrator creates
// an organisation and copies its owner's temporary password; a plain user is
// sent away from "/admin" and the service refuses them anyway.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	launchBrowser,
	openContext,
	standin,
	standinUrl,
	storeToken,
	toastMessages
} from './support/browser';

let browser: Browser;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
	browser = await launchBrowser();
});
afterAll(async () => {
	await browser?.close();
});
beforeEach(async () => {
	await standin.reset();
	context = await openContext(browser);
	await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: appUrl() });
	page = await context.newPage();
	page.on('pageerror', (error) => console.error('page error:', error));
});
afterEach(async () => {
	await context?.close();
});

async function open(path: string, email?: string): Promise<string> {
	await page.setViewportSize({ width: 1280, height: 900 });
	const token = await standin.token(email);
	await storeToken(page, token);
	await page.goto(appUrl() + path);
	await page.getByTestId('workspace-content').waitFor({ timeout: 20000 });
	return token;
}

const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 10000 });

describe('admin panel', () => {
	it('creates an organisation and copies the owner password, which signs in', async () => {
		await open('/admin');
		const form = page.getByTestId('create-organization');
		await form.waitFor({ timeout: 20000 });
		await form.getByLabel('Nom', { exact: true }).fill('Acme Conseil');
		await page.getByRole('button', { name: "Créer l'organisation" }).click();
		await poll(() => toastMessages(page)).toContain(
			"Le nom et l'email du propriétaire sont requis."
		);
		await form.getByLabel('Owner Email').fill('chef@acme.test');
		await form.getByLabel('First Name').fill('<b>Nina</b>');
		await page.getByRole('button', { name: "Créer l'organisation" }).click();
		const panel = page.getByTestId('organization-created');
		await panel.waitFor();
		expect(await form.getByLabel('Nom', { exact: true }).inputValue()).toBe('');
		await panel.getByRole('button', { name: 'Copier Temporary Password' }).click();
		await poll(() => toastMessages(page)).toContain('Temporary Password copié');
		const password = await page.evaluate(() => navigator.clipboard.readText());
		expect(password).toBe(await panel.locator('input').nth(1).inputValue());
		// Only shown: nothing of it in the page's storage.
		const stored = await page.evaluate(() =>
			JSON.stringify({ ...localStorage, ...sessionStorage })
		);
		expect(stored).not.toContain(password);

		const signIn = await fetch(standinUrl() + '/login', {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ email: 'chef@acme.test', password })
		});
		expect(signIn.status).toBe(200);
	});

	it('sends a plain user to the dashboard; their direct request is refused', async () => {
		const token = await open('/admin', 'camille.martin@norvane.test');
		await page.waitForURL((url) => url.pathname === '/dashboard', { timeout: 20000 });
		expect(await page.getByTestId('admin-page').count()).toBe(0);
		const refused = await fetch(standinUrl() + '/admin/organizations', {
			method: 'POST',
			headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
			body: JSON.stringify({ name: 'X', owner_email: 'x@x.test', seats_limit: 1 })
		});
		expect(refused.status).toBe(403);
	});
});
