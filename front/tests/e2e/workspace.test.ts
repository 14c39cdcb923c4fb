/// <reference types="node" />
// The workspace shell in Chromium against the stand-in: layout at wide and
// narrow widths, the rail, the user menu for a plain user and for an
// administrator who owns the organisation, the search, tags on a transcript,
// feedback and the welcome wizard.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, standin, standinUrl, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const SHOTS = process.env.NORVANE_SCREENSHOTS ?? join(tmpdir(), 'norvane-workspace-shots');

const suite = browserSuite();
let context: BrowserContext;
let page: Page;
let token: string;

beforeAll(() => {
	mkdirSync(SHOTS, { recursive: true });
});
beforeEach(async () => {
	context = await suite.context();
	page = await context.newPage();
	page.on('pageerror', (error) => console.error('page error:', error));
});

async function open(path: string, options: { width?: number; email?: string } = {}) {
	await page.setViewportSize({ width: options.width ?? 1280, height: 860 });
	token = await standin.token(options.email);
	await storeToken(page, token);
	await page.goto(appUrl() + path);
	await page.getByTestId('workspace').waitFor({ timeout: 20000 });
}

/** A service read with the signed-in user's token. */
async function api<T>(path: string): Promise<T> {
	const response = await fetch(standinUrl() + path, {
		headers: { Authorization: `Bearer ${token}` }
	});
	return (await response.json()) as T;
}

const sidebar = () => page.getByTestId('workspace-sidebar');
const content = () => page.getByTestId('workspace-content');
const row = (name: string) => page.getByRole('treeitem', { name, exact: true });
const pathname = () => new URL(page.url()).pathname;
const pwned = () => page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned);

describe('layout', () => {
	it('shows sidebar and page side by side at 1280 px, one of them at 700 px', async () => {
		await open('/dashboard');
		await row('Bienvenue sur Norvane').waitFor();
		expect(await sidebar().isVisible()).toBe(true);
		expect(await content().getByTestId('new-transcript').isVisible()).toBe(true);
		expect(await page.getByTestId('brand-line').textContent()).toContain('Norvane Démo');
		await page.screenshot({ path: join(SHOTS, 'dashboard-1280.png') });

		await page.setViewportSize({ width: 768, height: 860 });
		await expect.poll(() => content().count()).toBe(1);
		await page.screenshot({ path: join(SHOTS, 'dashboard-768.png') });

		await page.setViewportSize({ width: 700, height: 860 });
		await expect.poll(() => content().count()).toBe(0);
		expect(await sidebar().isVisible()).toBe(true);
		// No rail on narrow windows.
		expect(await page.getByRole('button', { name: 'Toggle sidebar' }).count()).toBe(0);
		await page.getByRole('button', { name: 'Nouveau' }).click();
		await page.waitForURL((url) => url.pathname === '/new');
		await content().getByTestId('new-transcript').waitFor();
		expect(await sidebar().count()).toBe(0);

		await page.goto(appUrl() + '/t/demo-bienvenue');
		await page.getByTestId('workspace').waitFor();
		await content().getByText('Bienvenue sur Norvane').first().waitFor();
		expect(await sidebar().count()).toBe(0);

		await page.setViewportSize({ width: 390, height: 844 });
		await page.goto(appUrl() + '/dashboard');
		await row('Bienvenue sur Norvane').waitFor({ timeout: 15000 });
		await page.screenshot({ path: join(SHOTS, 'dashboard-390.png') });
	});

	it('at 1280 px "Nouveau" goes to the dashboard, and full-screen hides the sidebar', async () => {
		await open('/t/demo-bienvenue');
		await page.getByRole('button', { name: 'Nouveau' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		await page.goto(appUrl() + '/t/demo-bienvenue');
		await page.locator('#fullscreen-btn').click();
		await expect.poll(() => sidebar().count()).toBe(0);
		await page.locator('#fullscreen-btn').click();
		await expect.poll(() => sidebar().count()).toBe(1);
		expect(await page.evaluate(() => typeof window.debug?.status)).toBe('function');
	});

	it('collapses to the rail and expands again', async () => {
		await open('/dashboard');
		const nav = page.getByTestId('sidebar');
		await page.getByRole('button', { name: 'Toggle user menu' }).click();
		await page.locator('#dropdown-menu').waitFor();
		await page.getByRole('button', { name: 'Toggle sidebar' }).click();
		await expect.poll(() => nav.getAttribute('data-collapsed')).toBe('true');
		await expect.poll(async () => (await nav.boundingBox())?.width).toBe(70);
		expect(await page.locator('#dropdown-menu').count()).toBe(0);
		expect(await page.locator('#search').count()).toBe(0);
		expect(await page.getByRole('tree').count()).toBe(0);
		await page.screenshot({ path: join(SHOTS, 'rail-1280.png') });

		// The rail's search icon expands the sidebar and puts the cursor in the search.
		await page.getByRole('button', { name: 'Expand sidebar' }).nth(1).click();
		await expect.poll(() => nav.getAttribute('data-collapsed')).toBe('false');
		await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('search');
		await page.getByRole('button', { name: 'Toggle sidebar' }).click();
		await page.getByRole('button', { name: 'Expand sidebar' }).first().click();
		await expect.poll(() => nav.getAttribute('data-collapsed')).toBe('false');
		expect(await page.getByRole('tree').count()).toBe(1);
	});
});

describe('user menu', () => {
	const entries = () => page.locator('#dropdown-menu [role="menuitem"]').allTextContents();

	it.each([
		[
			'an administrator who owns the organisation',
			undefined,
			["Gérer l'organisation", 'Admin Panel', 'Équipes', 'Paramètres', 'Aide', 'Déconnexion']
		],
		[
			'a plain user',
			'camille.martin@norvane.test',
			['Équipes', 'Paramètres', 'Aide', 'Déconnexion']
		]
	])('lists the entries for %s', async (_, email, expected) => {
		await open('/dashboard', { email });
		await page.getByRole('button', { name: 'Toggle user menu' }).click();
		await expect.poll(async () => (await entries()).map((e) => e.trim())).toEqual(expected);
	});

	it('navigates and closes, closes on an outside click, signs out', async () => {
		await open('/dashboard', { email: 'lea.bernard@norvane.test' });
		// Léa has a pending invitation: the badge shows on the button and on "Équipes".
		await expect.poll(() => page.getByTestId('user-badge').textContent()).toContain('1');
		expect(await page.getByTestId('user-first-name').textContent()).toBe('Léa');
		const toggle = page.getByRole('button', { name: 'Toggle user menu' });
		await toggle.click();
		expect(await page.locator('#dropdown-menu').getByTestId('invitations-badge').count()).toBe(1);
		await page.getByRole('menuitem', { name: /Équipes/ }).click();
		await page.waitForURL((url) => url.pathname === '/teams');
		expect(await page.locator('#dropdown-menu').count()).toBe(0);

		await toggle.click();
		await page.mouse.click(900, 400);
		await expect.poll(() => page.locator('#dropdown-menu').count()).toBe(0);

		await toggle.click();
		await page.getByRole('menuitem', { name: 'Paramètres' }).click();
		await page.waitForURL((url) => url.pathname === '/parameters');
		await toggle.click();
		await page.getByRole('menuitem', { name: 'Déconnexion' }).click();
		await page.waitForURL((url) => url.pathname === '/login', { timeout: 15000 });
	});
});

describe('search', () => {
	it('narrows the tree to titles and tags, keeping the folders that lead to them', async () => {
		await control('POST', 'library', {
			folders: [
				{ ref: 'clients', name: 'Clients', order: 'a0' },
				{ ref: 'vide', name: 'Réunions vides', order: 'a1' }
			],
			transcriptions: [
				{ identifier: 'r1', title: "Réunion d'équipe", order: 'a0' },
				{
					identifier: 'r2',
					title: 'Point client',
					folder: 'clients',
					order: 'a0',
					tags: [{ identifier: 'x', tag: 'Réunion', color: 'green' }]
				},
				{ identifier: 'r3', title: 'Appel Atlas', folder: 'clients', order: 'a1' },
				{ identifier: 'r4', title: 'Bilan', folder: 'vide', order: 'a0' }
			]
		});
		await open('/dashboard');
		await row("Réunion d'équipe").waitFor();
		const names = () =>
			page
				.getByRole('treeitem')
				.evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')));

		await page.locator('#search').fill('RÉUNION');
		await expect
			.poll(names)
			.toEqual(expect.arrayContaining(['Clients', 'Point client', "Réunion d'équipe"]));
		const kept = await names();
		expect(kept).not.toContain('Appel Atlas');
		expect(kept).not.toContain('Réunions vides');
		expect(kept).not.toContain('Bilan');

		await page.locator('#search').fill('introuvable');
		await expect.poll(() => page.getByText('Aucun résultat').count()).toBe(1);
		await page.locator('#search').fill('');
		await row('Réunions vides').waitFor();
		expect(await row('Appel Atlas').count()).toBe(0); // its folder closed again
	});
});

describe('tags on a transcript', () => {
	type Tagged = { identifier: string; tag: string; color: string };

	it('applies a tag at once in the sidebar, keeps a typed tag off the user tags until it is saved, recolours', async () => {
		await open('/t/demo-bienvenue');
		const picker = page.getByTestId('tag-picker');
		await picker.getByRole('button', { name: 'Ajouter des tags' }).click();
		const suggestions = page.getByTestId('tag-suggestions');
		await suggestions.getByRole('button', { name: 'Client', exact: true }).click();
		await expect
			.poll(() => row('Bienvenue sur Norvane').textContent(), { timeout: 5000 })
			.toContain('Client');
		expect(await page.getByTestId('tag-suggestions').count()).toBe(0);

		await picker.getByRole('button', { name: 'Ajouter un tag' }).click();
		await page.getByRole('button', { name: 'Nouveau tag' }).click();
		await page.getByPlaceholder('Nouveau tag').fill('  Urgent  ');
		await page.getByPlaceholder('Nouveau tag').press('Enter');
		await expect
			.poll(async () =>
				(await api<{ tags: Tagged[] }>('/users/me/transcription/demo-bienvenue')).tags.map(
					(t) => t.tag
				)
			)
			.toEqual(['Client', 'Urgent']);
		expect((await api<Tagged[]>('/api/tags')).map((t) => t.tag)).not.toContain('Urgent');

		const urgent = picker.getByRole('group', { name: 'Urgent' });
		await urgent.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Enregistrer le tag' }).click();
		await expect
			.poll(async () => (await api<Tagged[]>('/api/tags')).map((t) => t.tag))
			.toContain('Urgent');

		await urgent.click({ button: 'right' });
		expect(await page.getByRole('menuitem', { name: 'Enregistrer le tag' }).count()).toBe(0);
		await page.getByRole('button', { name: 'Couleur red' }).click();
		await expect.poll(() => urgent.getAttribute('data-tag-color')).toBe('red');
		await expect
			.poll(async () => (await api<Tagged[]>('/api/tags')).find((t) => t.tag === 'Urgent')?.color)
			.toBe('red');
		const saved = await api<{ tags: Tagged[] }>('/users/me/transcription/demo-bienvenue');
		expect(saved.tags.find((t) => t.tag === 'Urgent')?.color).toBe('red');

		// Removing a tag.
		await picker.getByRole('button', { name: 'Retirer le tag Client' }).click();
		await expect.poll(() => row('Bienvenue sur Norvane').textContent()).not.toContain('Client');
		await page.screenshot({ path: join(SHOTS, 'tags-1280.png') });
	});

	it('deletes a generic tag from the suggestions; a hostile tag stays text', async () => {
		await open('/t/demo-piege');
		await page.getByTestId('tag-list').getByText('<svg onload=window.__pwned=3>urgent').waitFor();
		await page.getByTestId('tag-picker').getByRole('button', { name: 'Ajouter un tag' }).click();
		const suggestions = page.getByTestId('tag-suggestions');
		await suggestions.getByRole('group', { name: 'Interne' }).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Supprimer le tag générique' }).click();
		await expect.poll(() => suggestions.getByRole('group', { name: 'Interne' }).count()).toBe(0);
		await expect
			.poll(async () => (await api<Tagged[]>('/api/tags')).map((t) => t.tag))
			.not.toContain('Interne');
		// A click outside closes the picker.
		await page.mouse.click(900, 600);
		await expect.poll(() => page.getByTestId('tag-suggestions').count()).toBe(0);
		expect(await pwned()).toBeUndefined();
		expect(await page.locator('[data-testid="tag-list"] svg[onload]').count()).toBe(0);
	});

	it('shows the tags without editing on a read-only team transcript', async () => {
		await open('/t/team-lecture-seule');
		await page.getByTestId('tag-picker').waitFor({ state: 'attached' });
		expect(await page.getByRole('button', { name: 'Ajouter des tags' }).count()).toBe(0);
	});
});

describe('feedback', () => {
	const dialog = () => page.getByTestId('feedback-dialog');
	const send = () => dialog().getByRole('button', { name: 'Envoyer' });

	async function openFeedback() {
		await page.getByRole('button', { name: 'Toggle user menu' }).click();
		await page.getByRole('menuitem', { name: 'Aide' }).click();
		await dialog().getByText('Votre avis compte').waitFor();
	}

	it('needs stars for the general subject, not for another one', async () => {
		await open('/t/demo-bienvenue');
		await openFeedback();
		await expect.poll(() => dialog().getByRole('combobox').inputValue()).toBe('GENERAL');
		expect(await send().isDisabled()).toBe(true);
		await dialog().getByRole('button', { name: '4 étoiles' }).click();
		expect(await dialog().getByTestId('rating-label').textContent()).toBe('Très bien');
		await dialog().getByPlaceholder('Dites-nous en plus...').fill('<b>Top</b>');
		await send().click();
		await expect.poll(() => toastMessages(page)).toContain('Merci pour votre retour !');
		await expect.poll(() => dialog().count()).toBe(0);

		await page.waitForTimeout(400);
		await openFeedback();
		expect(await send().isDisabled()).toBe(true);
		await dialog().getByRole('combobox').selectOption('BUG');
		expect(await dialog().getByText('Note globale').count()).toBe(0);
		expect(await send().isDisabled()).toBe(false);
		await send().click();
		await expect.poll(() => dialog().count()).toBe(0);

		const stored = (await control('GET', 'feedback')) as Array<Record<string, unknown>>;
		expect(
			stored.map((f) => [f.category, f.rating, f.comment, f.transcription_identifier])
		).toEqual([
			['GENERAL', 4, '<b>Top</b>', 'demo-bienvenue'],
			['BUG', -1, '', 'demo-bienvenue']
		]);
	});
});

describe('welcome wizard', () => {
	it('goes from "?welcome=true" to the end and cleans the address', async () => {
		await open('/dashboard?welcome=true&step=0');
		const wizard = page.getByTestId('welcome-wizard');
		await wizard.waitFor();
		await page.locator('#firstName').fill('');
		expect(await wizard.getByRole('button', { name: 'Continuer' }).isDisabled()).toBe(true);
		await page.locator('#firstName').fill('Alexia');
		await page.locator('#firstName').press('Enter');
		await page.locator('#lastName').waitFor();
		expect(await page.getByTestId('welcome-hello').textContent()).toContain('Bonjour, Alexia !');
		await page.locator('#lastName').fill('Moreau');
		await wizard.getByRole('button', { name: 'Continuer' }).click();
		await expect.poll(() => wizard.getAttribute('data-step')).toBe('1');
		await page.screenshot({ path: join(SHOTS, 'welcome-1280.png') });

		await wizard.getByRole('button', { name: /Médical/ }).click();
		await page.getByTestId('speciality-card').waitFor();
		const next = wizard.getByRole('button', { name: 'Continuer' });
		expect(await next.getAttribute('aria-disabled')).toBe('true');
		await next.click({ force: true });
		await expect
			.poll(() => page.getByTestId('phone-message').textContent())
			.toContain('Le numéro est obligatoire pour cette spécialisation.');
		await page.locator('#welcome-phone').fill('06 12 34');
		await expect
			.poll(() => page.getByTestId('phone-message').textContent())
			.toContain('Le numéro semble incorrect pour le pays sélectionné.');
		await page.locator('#welcome-phone').fill('06 12 34 56 78');
		await page.locator('#welcome-phone').press('Enter');
		await expect.poll(() => wizard.getAttribute('data-step')).toBe('2');
		expect(await wizard.textContent()).toContain('Votre espace est prêt.');

		await page.keyboard.press('Enter');
		await expect.poll(() => wizard.count(), { timeout: 5000 }).toBe(0);
		await expect.poll(() => new URL(page.url()).search).toBe('');
		expect(pathname()).toBe('/dashboard');

		const me = await api<Record<string, unknown>>('/users/me');
		expect([me.first_name, me.last_name, me.special_version, me.phone]).toEqual([
			'Alexia',
			'Moreau',
			'MEDICAL',
			'+33612345678'
		]);
		expect(await page.getByTestId('user-first-name').textContent()).toBe('Alexia');
	});

	it('lets a student continue without a phone, and Escape finishes', async () => {
		await open('/dashboard?welcome=true', { width: 390 });
		await page.locator('#firstName').fill('Hugo');
		await page.locator('#firstName').press('Enter');
		await page.locator('#lastName').fill('Petit');
		await page.locator('#lastName').press('Enter');
		const wizard = page.getByTestId('welcome-wizard');
		await expect.poll(() => wizard.getAttribute('data-step')).toBe('1');
		expect(await page.getByTestId('welcome-hint').textContent()).toContain(
			'Appuyez pour continuer'
		);
		await wizard.getByRole('button', { name: /Étudiant/ }).click();
		expect(await page.getByText('Numéro de téléphone - optionnel').count()).toBe(1);
		await page.screenshot({ path: join(SHOTS, 'welcome-390.png') });
		await wizard.getByRole('button', { name: 'Continuer' }).click();
		await expect.poll(() => wizard.getAttribute('data-step')).toBe('2');
		await page.keyboard.press('Escape');
		await expect.poll(() => wizard.count(), { timeout: 5000 }).toBe(0);
		expect(new URL(page.url()).searchParams.has('welcome')).toBe(false);
		const me = await api<Record<string, unknown>>('/users/me');
		expect(me.special_version).toBe('STUDENTS');
		expect(me.phone).toBeUndefined();
	});
});
