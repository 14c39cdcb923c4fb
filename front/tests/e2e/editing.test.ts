/// <reference types="node" />
// Editing a transcript in Chromium against the stand-in: sentence edits,
// turn splits and merges, speaker renames, notes and flags, undo, the title
// and the exports; each change is checked in the stand-in's stored document.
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

interface Stored {
	title: string;
	content: {
		segments: Array<{ id: number; speaker_id: number; sentences: Array<{ text: string }> }>;
		metadatas: { speaker_names: Record<string, string> };
		events: Array<{ type: string; content: string | null }>;
	};
}

const stored = (identifier = 'demo-reunion-equipe') =>
	control('GET', 'transcriptions/' + identifier) as Promise<Stored>;

async function open(identifier = 'demo-reunion-equipe') {
	context = await suite.context();
	page = await context.newPage();
	await page.setViewportSize({ width: 1400, height: 900 });
	page.on('pageerror', (error) => console.error('page error:', error));
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/t/' + identifier);
	await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
}

const sentence = (id: string) => page.locator(`[data-sentence-id="${id}"]`);
const turn = (id: number) => page.locator(`[data-segment-id="${id}"]`);
const textsOf = async (segmentId: number) =>
	turn(segmentId).locator('[data-sentence-id]').allTextContents();
/** Opens the gap right after a turn. */
async function openGapAfter(segmentId: number) {
	const gap = turn(segmentId).locator('xpath=following-sibling::*[@data-gap][1]');
	await gap.hover();
	await gap.getByRole('button', { name: 'Actions entre ces éléments' }).click();
	return gap;
}

describe('sentences and turns', () => {
	it('edits a sentence into three, then undo brings the old text back', async () => {
		await open();
		const before = await textsOf(2);
		await sentence('2-0').click();
		await page.getByRole('button', { name: 'Éditer la phrase' }).click();
		await page.locator('#edit-sentence').fill('Un. Deux ? Trois');
		await page.getByRole('button', { name: 'Valider' }).click();
		expect(await textsOf(2)).toEqual(['Un.', 'Deux ?', 'Trois', ...before.slice(1)]);
		await eventually(async () =>
			expect((await stored()).content.segments[1].sentences.map((s) => s.text)).toEqual([
				'Un.',
				'Deux ?',
				'Trois',
				...before.slice(1)
			])
		);
		await page.getByRole('button', { name: 'undo' }).click();
		await expect.poll(() => textsOf(2)).toEqual(before);
		await eventually(async () =>
			expect((await stored()).content.segments[1].sentences.map((s) => s.text)).toEqual(before)
		);
	});

	it('splits a turn into a new unknown speaker and merges it back', async () => {
		await open();
		const count = (await stored()).content.segments.length;
		await sentence('5-1').click();
		await page.getByRole('button', { name: 'Diviser en nouveau locuteur' }).click();
		const created = turn(41);
		await expect
			.poll(() => created.locator('.speaker-chip').inputValue())
			.toBe('Intervenant inconnu');
		expect(await created.locator('[data-sentence-id]').count()).toBe(2);
		await eventually(async () => expect((await stored()).content.segments).toHaveLength(count + 1));

		const gap = await openGapAfter(5);
		await gap.getByRole('button', { name: 'Fusionner les segments' }).click();
		await expect.poll(() => created.count()).toBe(0);
		expect(await turn(5).locator('[data-sentence-id]').count()).toBe(3);
		await eventually(async () => {
			const doc = await stored();
			expect(doc.content.segments).toHaveLength(count);
			expect(doc.content.metadatas.speaker_names['999']).toBeUndefined();
		});
	});

	it('moves the selected sentence down into the next turn', async () => {
		await open();
		const moving = await sentence('1-1').textContent();
		await sentence('1-1').click();
		await page.getByRole('button', { name: 'Déplacer la phrase vers le bas' }).click();
		await expect.poll(() => sentence('2-0').textContent()).toBe(moving);
		expect(await sentence('2-0').getAttribute('class')).toContain('is-selected');
		await eventually(async () =>
			expect((await stored()).content.segments[1].sentences[0].text).toBe(moving)
		);
	});
});

describe('speakers', () => {
	it('renames a speaker everywhere, in every turn and in the stored document', async () => {
		await open();
		const chip = turn(1).locator('.speaker-chip');
		await chip.fill('Zoé Lambert');
		await page.keyboard.press('Enter');
		const dialog = page.getByTestId('rename-dialog');
		await dialog.getByRole('button', { name: /Partout/ }).click();
		await expect.poll(() => turn(4).locator('.speaker-chip').inputValue()).toBe('Zoé Lambert');
		await eventually(async () => {
			const doc = await stored();
			expect(doc.content.metadatas.speaker_names['0']).toBe('Zoé Lambert');
			expect(doc.content.segments[3].speaker_id).toBe(0);
		});
	});

	it('gives an unnamed turn a person from the menu without asking', async () => {
		await open();
		const chip = turn(3).locator('.speaker-chip');
		expect(await chip.inputValue()).toBe('Intervenant inconnu');
		await chip.focus();
		await page.getByTestId('speaker-menu').locator('select').selectOption('Marc Lefèvre');
		await expect.poll(() => chip.inputValue()).toBe('Marc Lefèvre');
		expect(await page.getByTestId('rename-dialog').count()).toBe(0);
		await eventually(async () => expect((await stored()).content.segments[2].speaker_id).toBe(1));
	});
});

describe('notes and flags', () => {
	it('adds, edits and deletes a note and a flag', async () => {
		await open();
		for (const [kind, add, edit, remove, text] of [
			[
				'note',
				'Ajouter une note',
				'Modifier la note',
				'Supprimer la note',
				'Décision <b>prise</b>'
			],
			['flag', 'Ajouter un repère', 'Modifier le repère', 'Supprimer le repère', 'Jalon']
		] as const) {
			const before = (await stored()).content.events.length;
			const gap = await openGapAfter(2);
			await gap.getByRole('button', { name: add }).click();
			const item = gap.locator(`xpath=following-sibling::*[@data-event-type="${kind}"][1]`);
			const field = item.locator(kind === 'note' ? 'textarea' : 'input');
			expect(await field.inputValue()).toBe(kind === 'note' ? 'Nouvelle note' : '');
			await field.fill(text);
			await item.getByRole('button', { name: 'Enregistrer' }).click();
			await expect.poll(() => item.textContent()).toContain(text);
			await eventually(async () => {
				const events = (await stored()).content.events;
				expect(events).toHaveLength(before + 1);
				expect(events.some((e) => e.type === kind && e.content === text)).toBe(true);
			});
			await item.getByRole('button', { name: edit }).click();
			await item.locator(kind === 'note' ? 'textarea' : 'input').fill(text + ' bis');
			await item.getByRole('button', { name: 'Enregistrer' }).click();
			await eventually(async () =>
				expect((await stored()).content.events.some((e) => e.content === text + ' bis')).toBe(true)
			);
			await item.getByRole('button', { name: remove }).click();
			await eventually(async () => expect((await stored()).content.events).toHaveLength(before));
		}
		expect(await page.evaluate(() => document.querySelector('b'))).toBeNull();
	});
});

describe('title, context and exports', () => {
	it('renames the transcript in the header, the sidebar and the stand-in', async () => {
		await open();
		await page.getByTestId('transcript-title').click();
		await page.locator('#transcription_name').fill('Comité <i>budget</i>');
		await page.keyboard.press('Enter');
		await expect
			.poll(() => page.getByTestId('transcript-title').textContent())
			.toBe('Comité <i>budget</i>');
		await eventually(async () => expect((await stored()).title).toBe('Comité <i>budget</i>'));
		await expect
			.poll(() => page.locator('aside').getByText('Comité <i>budget</i>').count())
			.toBeGreaterThan(0);
		expect(await page.evaluate(() => document.querySelector('aside i'))).toBeNull();
	});

	it('saves the context when the field is left', async () => {
		await open();
		await page.getByRole('button', { name: /Vue/ }).click();
		await page.getByRole('menuitemradio', { name: 'Contexte' }).click();
		await page.locator('#context-editor').fill('Projet Atlas, client Vertigo');
		await page.locator('#context-editor').blur();
		await eventually(async () =>
			expect(((await stored()) as unknown as { context: string }).context).toBe(
				'Projet Atlas, client Vertigo'
			)
		);
	});

	it('exports each format as a downloaded file of that type', async () => {
		await open();
		const magic: Record<string, string> = {
			pdf: '%PDF',
			docx: 'PK',
			md: '# ',
			txt: 'Réunion'
		};
		for (const [label, extension] of [
			['Fichier PDF', 'pdf'],
			['Fichier Word', 'docx'],
			['Fichier Markdown', 'md'],
			['Fichier texte', 'txt']
		]) {
			await page.getByTestId('export-button').click();
			const dialog = page.getByTestId('export-dialog');
			await dialog.getByLabel(label).check();
			const [download] = await Promise.all([
				page.waitForEvent('download'),
				dialog.getByRole('button', { name: 'Télécharger' }).click()
			]);
			expect(download.suggestedFilename()).toBe(`Réunion d'équipe du lundi.${extension}`);
			const bytes = await downloadedBytes(download);
			expect(bytes.toString().startsWith(magic[extension])).toBe(true);
			await expect.poll(() => dialog.count()).toBe(0);
		}
	});
});

describe('find', () => {
	it('finds text with Ctrl+F, steps through the hits and closes on Escape', async () => {
		await open();
		await page.locator('body').press('Control+f');
		const field = page.getByLabel('Rechercher dans la transcription');
		await field.fill('client');
		const count = page.getByTestId('find-count');
		await expect.poll(() => count.textContent()).toMatch(/^1 \/ \d+$/);
		const total = Number((await count.textContent())!.split('/ ')[1]);
		expect(total).toBeGreaterThan(2);
		await field.press('Enter');
		expect(await count.textContent()).toBe(`2 / ${total}`);
		await field.press('Shift+Enter');
		await field.press('Shift+Enter');
		expect(await count.textContent()).toBe(`${total} / ${total}`);
		const painted = await page.evaluate(() => CSS.highlights.get('find-hits')?.size ?? 0);
		expect(painted).toBeGreaterThan(0);
		await field.press('Escape');
		await expect.poll(() => page.getByTestId('find-bar').count()).toBe(0);
		expect(await page.evaluate(() => CSS.highlights.has('find-hits'))).toBe(false);
	});
});
