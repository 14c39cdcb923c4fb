/// <reference types="node" />
// The transcript page in Chromium against the stand-in: processing progress
// and its two ways to completion, the body (selection, seeking, events),
// deletion and the editable switch in both team roles, debug mode, hostile
// text, the narrow layout and the token hand-off.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

interface Playback {
	currentTime: number;
	seekRequest: { time: number } | null;
}

async function newPage(width: number) {
	context = await suite.context();
	await context.addInitScript(() => {
		const w = window as unknown as { __NORVANE_SETTINGS__: Record<string, unknown> };
		w.__NORVANE_SETTINGS__ = { ...w.__NORVANE_SETTINGS__, exposePlayback: true };
	});
	page = await context.newPage();
	await page.setViewportSize({ width, height: 860 });
	page.on('pageerror', (error) => console.error('page error:', error));
}

async function open(identifier: string, { width = 1280 } = {}) {
	await newPage(width);
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/t/' + identifier);
	await page.getByTestId('transcript-header').waitFor({ timeout: 15000 });
}

const status = () => page.getByTestId('transcript-view').getAttribute('data-status');
const document = (identifier: string) =>
	control('GET', 'transcriptions/' + identifier) as Promise<{ editable: boolean } | null>;
const exists = async (identifier: string) => {
	try {
		await document(identifier);
		return true;
	} catch {
		return false;
	}
};
const shots = process.env.NORVANE_SCREENSHOTS_DIR;
async function screenshot(name: string) {
	if (!shots) return;
	mkdirSync(shots, { recursive: true });
	await page.screenshot({ path: join(shots, name) });
}

describe('processing', () => {
	it('shows the bar and label, and completes by the status poll', async () => {
		await open('demo-en-cours');
		const bar = page.getByRole('progressbar', { name: 'Progression de la transcription' });
		await bar.waitFor();
		await expect
			.poll(() => page.getByTestId('processing-label').textContent())
			.toMatch(/^\d+% complete$/);
		await expect.poll(() => page.getByText('Transcription en cours...').count()).toBe(1);
		await screenshot('transcript-processing-1280.png');

		await control('POST', 'transcriptions/demo-en-cours/finish', { push: false });
		await eventually(async () => expect(await status()).toBe('completed'), 15000);
		await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
		// The refresh came from the poll, not from a push.
		const requests = (await standin.state()).requests.filter(
			(r) => r.path === '/users/me/transcription/demo-en-cours/status'
		);
		expect(requests.length).toBeGreaterThan(0);
	});

	it('completes by the realtime push when there is no estimate, hence no poll', async () => {
		await standin.force({ path: '/processing_times/12', status: 500 });
		await open('demo-en-cours');
		await page.getByTestId('processing-progress').waitFor();
		await eventually(async () => expect((await standin.state()).sockets).toBe(1));
		await control('POST', 'transcriptions/demo-en-cours/finish', { push: true });
		await eventually(async () => expect(await status()).toBe('completed'));
		const polls = (await standin.state()).requests.filter((r) => r.path.endsWith('/status'));
		expect(polls).toHaveLength(0);
	});

	it('shows a failed transcript with its delete button', async () => {
		await open('demo-echec');
		await page.getByTestId('transcript-failed').waitFor();
		expect(await page.getByTestId('delete-transcription').count()).toBe(1);
		await screenshot('transcript-failed-1280.png');
	});
});

describe('body', () => {
	it('selects a clicked sentence and seeks to its start; a click elsewhere clears it', async () => {
		await open('demo-reunion-equipe');
		const sentence = page.locator('[data-sentence-id="5-1"]');
		await sentence.click();
		await expect.poll(() => sentence.getAttribute('class')).toContain('is-selected');
		// The state's fields are accessors: read them in the page. The player takes
		// the seek request at once, so the time it set is what remains.
		const seekTime = await page.evaluate(
			() =>
				(window as unknown as { __NORVANE_PLAYBACK__: Playback }).__NORVANE_PLAYBACK__.currentTime
		);
		const doc = (await control('GET', 'transcriptions/demo-reunion-equipe')) as {
			content: { segments: Array<{ id: number; sentences: Array<{ start: number }> }> };
		};
		const start = doc.content.segments.find((s) => s.id === 5)!.sentences[1].start;
		expect(seekTime).toBe(start);
		expect(await page.getByText('2 intervenants').count()).toBe(1);
		await screenshot('transcript-completed-1280.png');

		await page.getByTestId('transcript-header').click({ position: { x: 5, y: 5 } });
		await page.getByTestId('transcript-body').click({ position: { x: 2, y: 2 } });
		await expect.poll(() => page.locator('.is-selected').count()).toBe(0);
	});

	it('lists a note and a flag at the same time as a turn after it, and seeks on Enter', async () => {
		await open('demo-reunion-equipe');
		const order = await page
			.getByTestId('transcript-body')
			.evaluate((body) =>
				[...body.children]
					.filter((e) => !e.hasAttribute('data-gap'))
					.map(
						(e) =>
							e.getAttribute('data-event-type') ?? 'segment-' + e.getAttribute('data-segment-id')
					)
			);
		const turn = order.indexOf('segment-4');
		expect(order.slice(turn, turn + 3)).toEqual(['segment-4', 'note', 'flag']);
		const note = page.getByText('Note au début du quatrième tour');
		await note.locator('..').focus();
		await page.keyboard.press('Enter');
		const time = await page.evaluate(
			() =>
				(window as unknown as { __NORVANE_PLAYBACK__: Playback }).__NORVANE_PLAYBACK__.currentTime
		);
		expect(time).toBeGreaterThan(0);
	});

	it('keeps hostile text inert, in debug mode too', async () => {
		await open('demo-piege');
		await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
		await page.evaluate(() => window.debug?.enable());
		await page.locator('.debug-low-confidence-word').first().waitFor();
		expect(await page.getByTestId('transcript-title').textContent()).toContain('<script>');
		expect(
			await page.locator('main img, main script, header img, header svg[onload]').count()
		).toBe(0);
		expect(await page.getByTestId('tag-list').textContent()).toContain('<svg onload');
		expect(await page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBe(
			undefined
		);
	});
});

describe('debug mode', () => {
	it('is switched from the console object and marks low-confidence and corrected words', async () => {
		await open('demo-reunion-equipe');
		await page.locator('[data-sentence-id]').first().waitFor();
		expect(await page.evaluate(() => window.debug?.status())).toBe(false);
		expect(await page.locator('.debug-low-confidence-word').count()).toBe(0);
		await page.evaluate(() => window.debug?.enable());
		await page.locator('.debug-low-confidence-word').first().waitFor();
		expect(await page.locator('.debug-corrected-word').count()).toBeGreaterThan(0);
		expect(await page.locator('.debug-low-confidence-word').first().getAttribute('title')).toMatch(
			/^Confidence: \d+\.\d%$/
		);
		await page.locator('[data-sentence-id="2-0"]').click();
		expect(await page.getByTestId('sentence-times').textContent()).toMatch(
			/^\d+\.\d\d – \d+\.\d\d$/
		);
		expect(await page.evaluate(() => window.debug?.status())).toBe(true);
		await page.evaluate(() => window.debug?.disable());
		await expect.poll(() => page.locator('.debug-low-confidence-word').count()).toBe(0);
	});
});

describe('deletion and the editable switch', () => {
	it('deletes a personal transcript at once and goes to the dashboard', async () => {
		await open('demo-silence');
		await page.getByTestId('no-speech').waitFor();
		await page.getByTestId('delete-transcription').click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		expect(await exists('demo-silence')).toBe(false);
	});

	it('deletes a team transcript only after "Confirmer la suppression"', async () => {
		await open('recherche-entretiens');
		// The team's rights arrive after the header: wait until the page knows the admin may edit.
		await eventually(async () =>
			expect(await page.getByTestId('editable-badge').isEnabled()).toBe(true)
		);
		await page.getByTestId('delete-transcription').click();
		const dialog = page.getByRole('dialog', { name: 'Supprimer la transcription ?' });
		await dialog.waitFor();
		await dialog.getByRole('button', { name: 'Annuler' }).click();
		expect(await exists('recherche-entretiens')).toBe(true);
		await page.getByTestId('delete-transcription').click();
		await page.getByRole('button', { name: 'Confirmer la suppression' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		expect(await exists('recherche-entretiens')).toBe(false);
	});

	it('shows a team member read-only inputs and refuses deletion with the message', async () => {
		await open('team-lecture-seule');
		const chip = page.getByLabel('Intervenant').first();
		await chip.waitFor();
		await eventually(async () => expect(await chip.getAttribute('readonly')).not.toBeNull());
		const badge = page.getByTestId('editable-badge');
		expect(await badge.textContent()).toBe('lecture seule');
		expect(await badge.isDisabled()).toBe(true);
		expect(await page.getByTestId('team-name').textContent()).toBe('Équipe Produit');
		await page.getByTestId('delete-transcription').click();
		await eventually(async () =>
			expect(await toastMessages(page)).toContain(
				"Cette transcription est en lecture seule pour les membres. Vous n'avez pas les permissions pour la supprimer."
			)
		);
		expect(await page.getByRole('dialog').count()).toBe(0);
		expect(await exists('team-lecture-seule')).toBe(true);
	});

	it('lets a team administrator switch the transcript to editable', async () => {
		await open('recherche-entretiens');
		const badge = page.getByTestId('editable-badge');
		await eventually(async () => expect(await badge.isEnabled()).toBe(true));
		expect(await page.getByLabel('Intervenant').first().getAttribute('readonly')).toBeNull();
		await badge.click();
		await eventually(async () => expect(await badge.textContent()).toBe('modifiable'));
		expect(await toastMessages(page)).toContain(
			'Transcription maintenant modifiable par tous les membres'
		);
		expect((await document('recherche-entretiens'))?.editable).toBe(true);
	});
});

describe('layout and address', () => {
	it('shows one pane at a time in a 390 px window', async () => {
		await open('demo-reunion-equipe', { width: 390 });
		await page.locator('[data-sentence-id]').first().waitFor();
		expect(await page.getByTestId('panes').getAttribute('data-layout')).toBe('narrow');
		expect(await page.getByTestId('right-pane').count()).toBe(0);
		await screenshot('transcript-completed-390.png');
		await page.getByRole('button', { name: 'Norvane IA' }).click();
		await page.getByTestId('assistant-pane').waitFor();
		expect(await page.getByTestId('left-pane').count()).toBe(0);
		await page.getByRole('button', { name: '← Retour à la transcription' }).click();
		await page.getByTestId('transcript-body').waitFor();
	});

	it('lays out the processing and failed pages at 390 px', async () => {
		await open('demo-en-cours', { width: 390 });
		await page.getByTestId('processing-progress').waitFor();
		expect(await page.getByTestId('waiting-game').isVisible()).toBe(false);
		await screenshot('transcript-processing-390.png');
		await page.goto(appUrl() + '/t/demo-echec');
		await page.getByTestId('transcript-failed').waitFor();
		await screenshot('transcript-failed-390.png');
	});

	it('takes a session token from the address and removes it', async () => {
		await newPage(1280);
		const token = await standin.token();
		await page.goto(appUrl() + `/t/demo-reunion-equipe?authToken=${token}&vue=1#haut`);
		await page.locator('[data-sentence-id]').first().waitFor({ timeout: 15000 });
		await eventually(async () => {
			const url = new URL(page.url());
			expect(url.searchParams.has('authToken')).toBe(false);
			expect(url.pathname + url.search + url.hash).toBe('/t/demo-reunion-equipe?vue=1#haut');
		});
		expect(await page.evaluate(() => localStorage.getItem('authToken'))).toBe(token);
	});

	it('follows an in-app "redirect" only', async () => {
		await open('demo-reunion-equipe');
		await page.goto(
			appUrl() + '/t/demo-reunion-equipe?redirect=' + encodeURIComponent('//evil.example/x')
		);
		await page.getByTestId('transcript-header').waitFor();
		await eventually(async () => expect(new URL(page.url()).search).toBe(''));
		expect(new URL(page.url()).host).toBe(new URL(appUrl()).host);
		await page.goto(
			appUrl() + '/t/demo-reunion-equipe?redirect=' + encodeURIComponent('/t/demo-echec')
		);
		await page.waitForURL((url) => url.pathname === '/t/demo-echec');
		await page.getByTestId('transcript-failed').waitFor();
	});
});
