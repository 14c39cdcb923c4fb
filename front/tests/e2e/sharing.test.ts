/// <reference types="node" />
// Sharing in Chromium against the stand-in: the owner publishes a transcript
// and copies its link; a signed-out reader opens it, plays and seeks, sees
// tags and pinned conversations only when the owner allows them, asks three
// questions; unpublished, the link answers "not shared"; a refused save puts
// the switch back.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let owner: BrowserContext | undefined;
let reader: BrowserContext | undefined;

beforeEach(async () => {
	await control('POST', 'assistant', { chunkDelayMs: 1 });
});
afterEach(() => {
	owner = reader = undefined;
});

interface Stored {
	shared: boolean;
	share_parameters: { show_tags: boolean; show_pinned_chats: boolean };
}
const stored = (identifier = 'demo-reunion-equipe') =>
	control('GET', 'transcriptions/' + identifier) as Promise<Stored>;

async function ownerPage(identifier = 'demo-reunion-equipe') {
	owner = await suite.context();
	await owner.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: appUrl() });
	const page = await owner.newPage();
	await page.setViewportSize({ width: 1400, height: 900 });
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/t/' + identifier);
	await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
	await page.getByTestId('share-button').click();
	await page.getByTestId('share-dialog').waitFor();
	return page;
}

async function readerPage(link: string, width = 1280) {
	reader ??= await suite.context();
	const page = await reader.newPage();
	page.on('pageerror', (error) => console.error('reader page error:', error));
	await page.setViewportSize({ width, height: 900 });
	await page.goto(link);
	return page;
}

const switchOf = (page: Page) => page.getByTestId('share-dialog').getByRole('switch');

describe('sharing', () => {
	it('publishes, reads signed out, follows the options, and unpublishes', async () => {
		const page = await ownerPage();
		const dialog = page.getByTestId('share-dialog');
		expect(await switchOf(page).getAttribute('aria-checked')).toBe('false');
		await switchOf(page).click();
		await eventually(async () => expect((await stored()).shared).toBe(true));
		const link = await dialog.getByTestId('share-link').inputValue();
		expect(link).toBe(appUrl() + '/share/demo-reunion-equipe');
		await dialog.getByRole('button', { name: 'Copy to clipboard' }).click();
		await expect.poll(() => toastMessages(page)).toContain('Lien copié');
		expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);

		// Signed out: the transcript, its tag, the player; a click on a sentence seeks.
		const public1 = await readerPage(link);
		await public1.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
		expect(await public1.getByLabel('Nom de la transcription').inputValue()).toBe(
			"Réunion d'équipe du lundi"
		);
		expect(await public1.getByLabel('Nom de la transcription').isDisabled()).toBe(true);
		expect(await public1.getByTestId('public-speakers').textContent()).toContain('3 intervenants');
		expect(await public1.getByTestId('public-tags').textContent()).toContain('Interne');
		const audioTime = () => public1.evaluate(() => document.querySelector('audio')!.currentTime);
		await public1.getByRole('button', { name: 'Play/Pause' }).click();
		await expect.poll(audioTime, { timeout: 20000 }).toBeGreaterThan(0.5);
		await public1.getByRole('button', { name: 'Play/Pause' }).click();
		const target = public1.locator('[data-sentence-id="10-0"]');
		await target.click();
		await expect.poll(audioTime).toBeGreaterThan(30);
		// Nothing kept but the window's first-document mark of the token hand-off (no value of its own).
		expect(
			await public1.evaluate(() => [...Object.keys(localStorage), ...Object.keys(sessionStorage)])
		).toEqual(['norvane-window-loaded']);

		// Tags hidden, pinned conversations shown.
		await dialog.getByLabel('Afficher les tags').uncheck();
		await dialog.getByLabel('Afficher les conversations épinglées').check();
		await eventually(async () =>
			expect((await stored()).share_parameters).toEqual({
				show_tags: false,
				show_pinned_chats: true
			})
		);
		const public2 = await readerPage(link);
		await public2.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
		expect(await public2.getByTestId('public-tags').count()).toBe(0);
		const pinned = public2.getByTestId('pinned-conversations');
		await pinned.getByText('Points clés de la réunion').click();
		await public2.getByTestId('read-only').waitFor();
		expect(await public2.getByTestId('question-input').count()).toBe(0);
		await public2.getByText('Commencer une nouvelle conversation').click();

		// Three questions, then the limit.
		for (const question of ['Première ?', 'Deuxième ?', 'Troisième ?']) {
			await public2.getByTestId('question-input').fill(question);
			await public2.getByTestId('question-input').press('Enter');
			await expect
				.poll(() => public2.getByTestId('assistant').getAttribute('data-busy'))
				.toBe('false');
		}
		await expect
			.poll(() => public2.getByTestId('shared-limit').textContent())
			.toContain('Limite de questions atteinte pour le mode partagé.');
		expect(await public2.getByTestId('question-input').isDisabled()).toBe(true);

		// Unpublished: the reader's reload says so.
		await switchOf(page).click();
		await expect.poll(() => dialog.getByLabel('Afficher les tags').count()).toBe(0);
		await eventually(async () => expect((await stored()).shared).toBe(false));
		await public2.reload();
		await expect
			.poll(() => public2.getByTestId('public-error').textContent())
			.toBe("Cette transcription n'est pas partagée ou n'existe pas.");
		expect(await public2.getByText('Transcription non accessible').count()).toBe(1);
	});

	it('puts the switch back when the service refuses the save', async () => {
		const page = await ownerPage();
		await standin.force({
			path: '/users/me/transcription/demo-reunion-equipe',
			method: 'PUT',
			status: 500,
			body: {},
			times: 1
		});
		await switchOf(page).click();
		await expect
			.poll(() => toastMessages(page))
			.toContain('Erreur lors de la mise à jour des paramètres de partage');
		await expect.poll(() => switchOf(page).getAttribute('aria-checked')).toBe('false');
		expect((await stored()).shared).toBe(false);
		// The next click goes through.
		await switchOf(page).click();
		await eventually(async () => expect((await stored()).shared).toBe(true));
		expect(await switchOf(page).getAttribute('aria-checked')).toBe('true');
	});

	it('shows a hostile shared transcript as text, wide and narrow', async () => {
		await control('POST', 'assistant/share', { identifier: 'demo-piege', shared: true });
		for (const width of [1280, 390]) {
			const page = await readerPage(appUrl() + '/share/demo-piege', width);
			await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
			await page.screenshot({ path: `/tmp/norvane-share-${width}.png` });
			expect(await page.getByTestId('public-tags').locator('img, script').count()).toBe(0);
			expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
		}
		// A "redirect" in the address is not followed out of the app.
		const redirected = await readerPage(
			appUrl() + '/share/demo-piege?redirect=' + encodeURIComponent('https://evil.test/')
		);
		await redirected.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
		await new Promise((r) => setTimeout(r, 500));
		expect(new URL(redirected.url()).origin).toBe(new URL(appUrl()).origin);
		const unknown = await readerPage(appUrl() + '/share/nothing-here');
		await expect
			.poll(() => unknown.getByTestId('public-error').textContent())
			.toBe("Cette transcription n'est pas partagée ou n'existe pas.");
	});
});
