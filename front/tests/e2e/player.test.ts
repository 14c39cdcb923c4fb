/// <reference types="node" />
// The transcript's audio player in Chromium, on the stand-in's audio: it
// plays and its clock moves, the time line seeks and the body follows, the
// page's clicks seek the audio, Space and the arrows, and the download.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, downloadedBytes, standin, storeToken } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite({ media: true });
let context: BrowserContext;
let page: Page;

async function open(identifier = 'demo-reunion-equipe') {
	context = await suite.context();
	page = await context.newPage();
	await page.setViewportSize({ width: 1400, height: 900 });
	page.on('pageerror', (error) => console.error('page error:', error));
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/t/' + identifier);
	await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
	await page.getByTestId('audio-player').waitFor();
	// The whole file has arrived once the element plays from an object URL.
	await expect
		.poll(() => page.evaluate(() => document.querySelector('audio')?.src ?? ''), { timeout: 15000 })
		.toMatch(/^blob:/);
}

const audioTime = () => page.evaluate(() => document.querySelector('audio')!.currentTime);
const playing = () => page.getByTestId('audio-player').getAttribute('data-playing');
const activeSentence = () =>
	page.evaluate(() =>
		document.querySelector('.sentence.is-active')?.getAttribute('data-sentence-id')
	);

describe('audio player', () => {
	it('plays the transcript audio with a moving clock, and pauses', async () => {
		await open();
		expect(await page.getByTestId('player-duration').textContent()).toBe('5:30');
		await page.getByRole('button', { name: 'Play/Pause' }).click();
		await expect.poll(playing).toBe('true');
		await expect.poll(audioTime, { timeout: 10000 }).toBeGreaterThan(1.2);
		await expect.poll(() => page.getByTestId('player-time').textContent()).not.toBe('0:00');
		await page.getByRole('button', { name: 'Play/Pause' }).click();
		await expect.poll(playing).toBe('false');
	});

	it('seeks where the time line is clicked, and the active sentence follows', async () => {
		await open();
		const bar = page.getByTestId('audio-timeline');
		const box = (await bar.boundingBox())!;
		await bar.click({ position: { x: box.width / 2, y: box.height / 2 } });
		await expect.poll(audioTime).toBeGreaterThan(160);
		expect(await audioTime()).toBeLessThan(170);
		const active = await activeSentence();
		expect(active).toBeTruthy();
		const [segmentId, index] = active!.split('-').map(Number);
		const stored = (await control('GET', 'transcriptions/demo-reunion-equipe')) as {
			content: {
				segments: Array<{ id: number; sentences: Array<{ start: number; end: number }> }>;
			};
		};
		const sentence = stored.content.segments.find((s) => s.id === segmentId)!.sentences[index];
		const now = await audioTime();
		expect(sentence.start).toBeLessThanOrEqual(now);
		expect(sentence.end).toBeGreaterThan(now);
		await expect.poll(() => page.locator(`[data-sentence-id="${active}"]`).isVisible()).toBe(true);
		await page.getByRole('button', { name: 'Rewind 10 seconds' }).click();
		await expect.poll(audioTime).toBeLessThan(160);
	});

	it('seeks the audio to a clicked sentence; Space and arrows drive it outside fields only', async () => {
		await open();
		await page.locator('[data-sentence-id="10-0"]').click();
		const start = await audioTime();
		expect(start).toBeGreaterThan(60);
		await page.keyboard.press('ArrowRight');
		await expect.poll(audioTime).toBeCloseTo(start + 5, 1);
		await page.locator('body').press(' ');
		await expect.poll(playing).toBe('true');
		await page.locator('body').press(' ');
		await expect.poll(playing).toBe('false');
		await page.getByTestId('transcript-title').click();
		await page.locator('#transcription_name').press(' ');
		expect(await page.locator('#transcription_name').inputValue()).toMatch(/ $/);
		expect(await playing()).toBe('false');
	});

	it('downloads the audio under its link name', async () => {
		await open();
		await page.getByRole('button', { name: 'Options audio' }).click();
		const [download] = await Promise.all([
			page.waitForEvent('download'),
			page.getByRole('menuitem', { name: "Télécharger l'audio (mp3)" }).click()
		]);
		expect(download.suggestedFilename()).toBe('demo-reunion-equipe.wav');
		const bytes = await downloadedBytes(download);
		expect(bytes.subarray(0, 4).toString()).toBe('RIFF');
		expect(bytes.length).toBe(44 + 330 * 8000);
	});
});
