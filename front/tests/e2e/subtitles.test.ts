/// <reference types="node" />
// Subtitles in Chromium: written in the page from the open document, so a
// speaker renamed a moment ago is already in the file; no request is made.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	control,
	downloadedBytes,
	eventually,
	standin,
	storeToken
} from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

async function exportAs(label: string, names = true) {
	await page.getByTestId('export-button').click();
	const dialog = page.getByTestId('export-dialog');
	await dialog.getByLabel(label).check();
	expect(await dialog.getByLabel('Langue du fichier').isDisabled()).toBe(true);
	const box = dialog.getByLabel('Inclure les noms des intervenants');
	expect(await box.isChecked()).toBe(true);
	if (!names) await box.uncheck();
	const [download] = await Promise.all([
		page.waitForEvent('download'),
		dialog.getByRole('button', { name: 'Télécharger' }).click()
	]);
	await expect.poll(() => dialog.count()).toBe(0);
	return {
		name: download.suggestedFilename(),
		text: (await downloadedBytes(download)).toString('utf8')
	};
}

describe('subtitle export', () => {
	it('carries a speaker renamed everywhere, without asking the service', async () => {
		context = await suite.context();
		page = await context.newPage();
		await page.setViewportSize({ width: 1400, height: 900 });
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/t/demo-reunion-equipe');
		const chip = page.locator('[data-segment-id="1"] .speaker-chip');
		await chip.waitFor();
		const before = await chip.inputValue();
		await chip.fill('Zoé <Lambert> & Cie');
		await page.keyboard.press('Enter');
		await page
			.getByTestId('rename-dialog')
			.getByRole('button', { name: /Partout/ })
			.click();
		await eventually(async () => {
			const stored = (await control('GET', 'transcriptions/demo-reunion-equipe')) as {
				content: { metadatas: { speaker_names: Record<string, string> } };
			};
			expect(stored.content.metadatas.speaker_names['0']).toBe('Zoé <Lambert> & Cie');
		});
		const asked = (await standin.state()).requests.length;

		const vtt = await exportAs('Sous-titres WebVTT');
		expect(vtt.name).toBe("Réunion d'équipe du lundi.vtt");
		expect(vtt.text.startsWith('WEBVTT\n\n')).toBe(true);
		expect(vtt.text).toContain('<v Zoé &lt;Lambert&gt; &amp; Cie>');
		expect(vtt.text).not.toContain(`<v ${before}>`);
		expect(vtt.text).toMatch(/\n\d\d:\d\d:\d\d\.\d{3} --> \d\d:\d\d:\d\d\.\d{3}\n/);

		const srt = await exportAs('Sous-titres SubRip', false);
		expect(srt.name).toBe("Réunion d'équipe du lundi.srt");
		expect(srt.text.startsWith('1\n00:00:')).toBe(true);
		expect(srt.text).not.toContain('Zoé');
		expect(srt.text).not.toContain(' : ');
		const requests = (await standin.state()).requests.slice(asked);
		expect(requests.filter((r) => r.path.startsWith('/export'))).toEqual([]);
	});
});
