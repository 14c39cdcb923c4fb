/// <reference types="node" />
// Summaries in Chromium against the stand-in: the outline proposed and
// edited, each format generated and downloaded, templates saved and reused
// on another transcript, favoured and deleted, and a failed generation.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	control,
	downloadedBytes,
	eventually,
	standin,
	standinUrl,
	storeToken,
	toastMessages
} from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext | undefined;
let page: Page;

afterEach(() => {
	context = undefined;
});

interface Template {
	id: number;
	title: string;
	structure: Array<{ title: string; subtitles: string[] }>;
	is_favorite: boolean;
}

async function open(identifier = 'demo-reunion-equipe', width = 1400) {
	if (!context) {
		context = await suite.context();
		page = await context.newPage();
		page.on('pageerror', (error) => console.error('page error:', error));
		await storeToken(page, await standin.token());
	}
	await page.setViewportSize({ width, height: 900 });
	await page.goto(appUrl() + '/t/' + identifier);
	await page.getByTestId('transcript-body').locator('[data-sentence-id]').first().waitFor();
}

const dialog = () => page.getByTestId('summary-dialog');
const sectionTitles = () =>
	dialog().getByTestId('outline-section').locator('input[placeholder="Titre de section"]');

async function openSummary() {
	await page.getByTestId('summary-button').click();
	await dialog().waitFor();
}

const requestsTo = async (path: string) =>
	(
		(await standin.state()).requests as unknown as Array<{
			method: string;
			path: string;
			body: unknown;
		}>
	).filter((r) => r.method !== 'OPTIONS' && r.path.startsWith(path));

const templates = async (email = 'demo@norvane.test') => {
	const token = await standin.token(email);
	const response = await fetch(standinUrl() + '/summary/templates', {
		headers: { Authorization: 'Bearer ' + token }
	});
	return (await response.json()) as Template[];
};

describe('summary dialog', () => {
	it('refuses default titles, proposes and edits an outline, and downloads each format', async () => {
		await open();
		await openSummary();
		expect(await dialog().getByLabel('Titre du document').inputValue()).toBe(
			"Réunion d'équipe du lundi"
		);
		await dialog().getByRole('button', { name: 'Générer le résumé' }).click();
		await expect
			.poll(() => dialog().getByTestId('summary-warning').textContent())
			.toContain('Modifiez les titres par défaut');
		expect(await requestsTo('/summary/generate')).toEqual([]);

		await dialog().getByRole('button', { name: 'Générer un plan' }).click();
		await expect.poll(() => sectionTitles().first().inputValue()).toMatch(/^Interventions de /);
		// The proposal has no default titles left: the warning goes.
		await expect.poll(() => dialog().getByTestId('summary-warning').count()).toBe(0);
		const proposed = await sectionTitles().evaluateAll((inputs) =>
			inputs.map((i) => (i as HTMLInputElement).value)
		);

		// A new last section, renamed and moved to the top; a sub-title added and one removed.
		await dialog().getByRole('button', { name: '+ Ajouter une nouvelle section' }).click();
		const last = sectionTitles().last();
		expect(await last.inputValue()).toBe('Nouveau Titre');
		await last.fill('Prochaines étapes');
		for (let at = proposed.length; at > 0; at--)
			await dialog()
				.getByTestId('outline-section')
				.nth(at)
				.getByRole('button', { name: 'Monter la section' })
				.click();
		const firstSection = dialog().getByTestId('outline-section').first();
		expect(await firstSection.locator('input').first().inputValue()).toBe('Prochaines étapes');
		expect(await firstSection.getByRole('button', { name: 'Monter la section' }).isDisabled()).toBe(
			true
		);
		await firstSection.getByRole('button', { name: '+ Ajouter un sous titre' }).click();
		await firstSection.getByPlaceholder('Sous-titre').fill('Calendrier');
		const second = dialog().getByTestId('outline-section').nth(1);
		await second.getByRole('button', { name: 'Supprimer le sous-titre' }).first().click();
		expect(await second.getByTestId('outline-subtitle').count()).toBe(1);
		await expect
			.poll(() => dialog().getByTestId('summary-preview').textContent())
			.toContain('Prochaines étapes');

		const magic: Record<string, string> = { pdf: '%PDF', docx: 'PK', md: '# ' };
		for (const [label, format] of [
			['PDF', 'pdf'],
			['Word', 'docx'],
			['Markdown', 'md']
		]) {
			if (!(await dialog().isVisible())) await openSummary();
			await dialog().getByRole('button', { name: label, exact: true }).click();
			await expect
				.poll(() => dialog().getByTestId('summary-preview').textContent())
				.toContain(`Aperçu ${format.toUpperCase()}`);
			const [download] = await Promise.all([
				page.waitForEvent('download'),
				dialog().getByRole('button', { name: 'Générer le résumé' }).click()
			]);
			expect(download.suggestedFilename()).toBe(`Résumé - Réunion d'équipe du lundi.${format}`);
			const bytes = await downloadedBytes(download);
			expect(bytes.subarray(0, magic[format].length).toString()).toBe(magic[format]);
			if (format === 'md') {
				const text = bytes.toString('utf8');
				expect(text).toMatch(/\n## Prochaines étapes\n\n[^#]+\n### Calendrier\n/);
			}
			await expect.poll(() => dialog().count()).toBe(0);
			await expect.poll(() => toastMessages(page)).toContain('Résumé généré avec succès!');
		}

		const sent = await requestsTo('/summary/generate/demo-reunion-equipe');
		expect(sent.map((r) => (r.body as { export_format: string }).export_format)).toEqual([
			'pdf',
			'docx',
			'md'
		]);
		expect(sent[0].body).toMatchObject({ length: 'medium', language: 'fr' });
		expect(sent[0].body).not.toHaveProperty('custom_instructions');
		expect((sent[0].body as { structure: Array<{ title: string }> }).structure[0].title).toBe(
			'Prochaines étapes'
		);
		const { tracking } = (await control('GET', 'state')) as {
			tracking: Array<{ event_name: string; metadata: Record<string, string> }>;
		};
		expect(
			tracking
				.filter((t) => t.event_name === 'Generated transcription summary')
				.map((t) => t.metadata)
		).toEqual([
			{ transcriptionId: 'demo-reunion-equipe', length: 'medium', format: 'pdf' },
			{ transcriptionId: 'demo-reunion-equipe', length: 'medium', format: 'docx' },
			{ transcriptionId: 'demo-reunion-equipe', length: 'medium', format: 'md' }
		]);
	});

	it('shows the failure and stays usable when generation fails', async () => {
		await open();
		await openSummary();
		await dialog().getByRole('button', { name: 'Générer un plan' }).click();
		await expect.poll(() => sectionTitles().first().inputValue()).toMatch(/^Interventions de /);
		await standin.force({
			path: '/summary/generate/demo-reunion-equipe',
			method: 'POST',
			status: 500,
			times: 1
		});
		await dialog().getByRole('button', { name: 'Générer le résumé' }).click();
		await expect
			.poll(() => toastMessages(page))
			.toContain('Erreur lors de la génération du résumé. Veuillez réessayer.');
		const generate = dialog().getByRole('button', { name: 'Générer le résumé' });
		expect(await generate.isEnabled()).toBe(true);
		expect(await sectionTitles().first().inputValue()).toMatch(/^Interventions de /);

		await control('POST', 'outage', { on: true });
		await generate.click();
		await expect
			.poll(() => toastMessages(page))
			.toContain('Failed to generate summary. Please try again.');
		await control('POST', 'outage', { on: false });
		expect(await dialog().isVisible()).toBe(true);

		const [download] = await Promise.all([page.waitForEvent('download'), generate.click()]);
		expect(download.suggestedFilename()).toBe("Résumé - Réunion d'équipe du lundi.pdf");
	});
});

describe('summary templates', () => {
	it('saves an outline as a template and reuses, favours and deletes it on another transcript', async () => {
		await open();
		await openSummary();
		await dialog().getByRole('button', { name: 'Générer un plan' }).click();
		await expect.poll(() => sectionTitles().first().inputValue()).toMatch(/^Interventions de /);
		const proposed = await sectionTitles().evaluateAll((inputs) =>
			inputs.map((i) => (i as HTMLInputElement).value)
		);
		await dialog()
			.getByLabel('Instructions personnalisées')
			.fill('  Mets les décisions en avant.  ');

		// A taken name is refused without a request, a blank one too.
		await dialog().getByRole('button', { name: 'Enregistrer comme modèle' }).click();
		const nameDialog = page.getByTestId('template-name-dialog');
		const name = nameDialog.getByPlaceholder('Nouveau modèle de résumé');
		await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
		expect(await nameDialog.getByRole('button', { name: 'Enregistrer' }).isDisabled()).toBe(true);
		await name.press('Enter');
		await expect
			.poll(() => toastMessages(page))
			.toContain('Le titre du modèle ne peut pas être vide.');
		await name.fill('Compte rendu');
		await name.press('Enter');
		await expect.poll(() => toastMessages(page)).toContain('Un modèle avec ce titre existe déjà.');
		expect((await requestsTo('/summary/template')).filter((r) => r.method === 'POST')).toEqual([]);

		await name.fill('Plan par intervenant');
		await name.press('Enter');
		await expect
			.poll(() => toastMessages(page))
			.toContain('Modèle de résumé enregistré avec succès!');
		await expect.poll(() => dialog().count()).toBe(0);
		const saved = (await templates()).find((t) => t.title === 'Plan par intervenant')!;
		expect(saved.structure.map((s) => s.title)).toEqual(proposed);
		expect((saved as unknown as { custom_instructions: string }).custom_instructions).toBe(
			'Mets les décisions en avant.'
		);

		// Another transcript: its title, the default outline, then the gallery.
		await open('demo-piege');
		await openSummary();
		const pageTitle = await dialog().getByLabel('Titre du document').inputValue();
		await dialog().getByLabel('Titre du document').fill('Autre titre');
		await dialog().getByRole('button', { name: 'Utiliser un modèle' }).click();
		const gallery = page.getByTestId('template-gallery');
		const rows = gallery.getByTestId('template-row');
		await expect.poll(() => rows.count()).toBe(3);
		// The hostile seeded title is text.
		expect(await rows.allTextContents()).toContainEqual(
			expect.stringContaining('<img src=x onerror="window.__pwned=1">Modèle piégé')
		);
		expect(await gallery.locator('img').count()).toBe(0);
		expect(await rows.last().textContent()).toContain('Plan par intervenant');

		// Favourite: first in the list, stored.
		await rows.last().getByRole('button', { name: 'Ajouter aux favoris' }).click();
		await expect.poll(() => rows.first().textContent()).toContain('Plan par intervenant');
		await eventually(async () =>
			expect((await templates()).find((t) => t.id === saved.id)!.is_favorite).toBe(true)
		);

		await rows.first().getByRole('button', { name: 'Utiliser' }).click();
		await expect.poll(() => gallery.count()).toBe(0);
		await expect
			.poll(() => sectionTitles().evaluateAll((i) => i.map((x) => (x as HTMLInputElement).value)))
			.toEqual(proposed);
		expect(await dialog().getByLabel('Instructions personnalisées').inputValue()).toBe(
			'Mets les décisions en avant.'
		);
		expect(await dialog().getByLabel('Titre du document').inputValue()).toBe(pageTitle);

		// Delete "Compte rendu" after the confirmation.
		await dialog().getByRole('button', { name: 'Utiliser un modèle' }).click();
		const row = rows.filter({ hasText: 'Compte rendu' });
		await row.getByRole('button', { name: 'Supprimer le modèle' }).click();
		const confirm = page.getByTestId('template-delete-dialog');
		expect(await confirm.textContent()).toContain(
			'Souhaitez-vous vraiment supprimer ce modèle de résumé ?'
		);
		await confirm.getByRole('button', { name: 'Supprimer' }).click();
		await expect.poll(() => rows.count()).toBe(2);
		expect((await templates()).map((t) => t.title)).not.toContain('Compte rendu');
		expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
	});
});
