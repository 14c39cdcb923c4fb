/// <reference types="node" />
// The settings page in Chromium against the stand-in: the profile and the
// sidebar, a password change and an address change ending in a new sign-in,
// tags shared with the transcript picker, the glossary's import, edit and
// export, quick actions reaching the assistant, and the account's deletion.
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	control,
	downloadedBytes,
	standin,
	standinUrl,
	storeToken,
	toastMessages
} from './support/browser';
import { browserSuite } from './support/suite';

const FIXTURE = join(import.meta.dirname, 'fixtures', 'glossaire.txt');

const suite = browserSuite();
let context: BrowserContext;
let page: Page;
let token: string;

beforeEach(async () => {
	context = await suite.context();
	page = await context.newPage();
	page.on('pageerror', (error) => console.error('page error:', error));
});

async function open(path: string, email?: string) {
	await page.setViewportSize({ width: 1280, height: 900 });
	token = await standin.token(email);
	await storeToken(page, token);
	await page.goto(appUrl() + path);
	await page.getByTestId('workspace-content').waitFor({ timeout: 20000 });
}

async function api(path: string, init: RequestInit = {}, bearer = token) {
	const response = await fetch(standinUrl() + path, {
		...init,
		headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' }
	});
	const text = await response.text();
	return { status: response.status, data: text ? JSON.parse(text) : null };
}

async function signIn(email: string, password: string) {
	await page.waitForURL((url) => url.pathname === '/login', { timeout: 20000 });
	await page.getByLabel('Adresse email').fill(email);
	await page.getByLabel('Mot de passe', { exact: true }).fill(password);
	await page.getByRole('button', { name: 'Connexion' }).click();
	await page.waitForURL((url) => url.pathname === '/dashboard', { timeout: 20000 });
}

const mailed = async (email: string, kind: string) => {
	const state = (await control('GET', 'state')) as {
		mail: { email: string; kind: string; code: string }[];
	};
	return state.mail.filter((m) => m.email === email && m.kind === kind).at(-1)?.code;
};

// A loaded machine answers slowly: polls wait up to 10 s.
const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 10000 });
const toastSeen = (text: string) => poll(() => toastMessages(page)).toContain(text);
const pwned = () => page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned);

describe('account', () => {
	it('saves the name (seen in the sidebar), refuses a phone without "+", changes the password', async () => {
		await open('/parameters');
		await page.getByLabel('Prénom').fill('Alexandre');
		await page.getByLabel('Numéro de téléphone').fill('0612345678');
		expect(await page.getByTestId('phone-hint').textContent()).toContain(
			'Le numéro doit commencer par un +'
		);
		await page.getByRole('button', { name: 'Sauvegarder' }).click();
		await toastSeen('Numéro de téléphone invalide');
		expect((await api('/users/me')).data.first_name).toBe('Alex');

		await page.getByLabel('Numéro de téléphone').fill('+33612345678');
		await page.getByLabel('Spécialité').selectOption('MEDICAL');
		await page.getByRole('button', { name: 'Modifier le mot de passe' }).click();
		await page.getByLabel('Mot de passe actuel').fill('Norvane2026');
		await page.getByLabel('Nouveau mot de passe').fill('Nouveau2026');
		expect(await page.getByTestId('password-marks').locator('[data-met="true"]').count()).toBe(3);
		await page.getByRole('button', { name: 'Sauvegarder' }).click();
		await toastSeen('Compte utilisateur mis à jour avec succès');
		await poll(() => page.getByTestId('user-first-name').textContent()).toBe('Alexandre');
		const me = (await api('/users/me')).data;
		expect([me.first_name, me.phone, me.special_version]).toEqual([
			'Alexandre',
			'+33612345678',
			'MEDICAL'
		]);
		// The editor closed and forgot both fields.
		expect(await page.getByLabel('Mot de passe actuel').count()).toBe(0);

		await page.getByRole('button', { name: 'Toggle user menu' }).click();
		await page.getByRole('menuitem', { name: 'Déconnexion' }).click();
		await signIn('demo@norvane.test', 'Nouveau2026');
	});

	it('changes the address with the mailed code, then signs in with it', async () => {
		await open('/parameters');
		await page.getByRole('button', { name: "Modifier l'adresse email" }).click();
		await page.locator('#email').fill('alex@');
		await poll(() => page.getByText("L'adresse email n'est pas valide").count()).toBe(1);
		await page.locator('#email').fill('alex.neuf@norvane.test');
		await page.getByLabel('Prénom').fill('Ignoré');
		await page.getByRole('button', { name: 'Sauvegarder' }).click();
		await page.getByTestId('email-verification').waitFor();
		expect(await page.getByTestId('verification-email').textContent()).toContain(
			'alex.neuf@norvane.test'
		);
		// Only the address change was sent.
		expect((await api('/users/me')).data.first_name).toBe('Alex');
		const code = await mailed('alex.neuf@norvane.test', 'email_change');
		expect(code).toMatch(/^\d{6}$/);
		await page.getByLabel(/code/).fill(code!);
		await page.getByRole('button', { name: 'Valider' }).click();
		await signIn('alex.neuf@norvane.test', 'Norvane2026');
	});

	it('deletes the account after confirmation: sign-in page, the old token refused', async () => {
		await open('/parameters');
		await page.getByRole('button', { name: 'Supprimer mon compte' }).click();
		const dialog = page.getByTestId('delete-account-dialog');
		await dialog.getByRole('button', { name: 'Annuler' }).click();
		expect((await api('/users/me')).status).toBe(200);
		await page.getByRole('button', { name: 'Supprimer mon compte' }).click();
		await dialog.getByRole('button', { name: 'Confirmer la suppression' }).click();
		await page.waitForURL((url) => url.pathname === '/login', { timeout: 20000 });
		// Signing out reloads the page after it reaches /login: read the token
		// once a document stays.
		await expect
			.poll(() => page.evaluate(() => localStorage.getItem('authToken')).catch(() => 'reloading'))
			.toBeNull();
		for (const path of ['/users/me', '/glossary', '/tags', '/users/me/transcriptions/previews']) {
			expect((await api(path)).status, path).toBe(401);
		}
	});
});

describe('preferences', () => {
	it('opens on "#preferences"; tags made here show in the transcript picker', async () => {
		await open('/parameters#preferences');
		await page.getByTestId('preferences').waitFor();
		expect(await page.getByRole('tab', { name: 'Préférences' }).getAttribute('aria-selected')).toBe(
			'true'
		);
		await page.getByRole('tab', { name: 'Mon compte' }).click();
		expect(new URL(page.url()).hash).toBe('#account');
		await page.getByRole('tab', { name: 'Préférences' }).click();
		expect(new URL(page.url()).hash).toBe('#preferences');

		const picker = page.getByTestId('tag-picker');
		await picker.getByPlaceholder('Nouveau tag').fill('Stratégie');
		await picker.getByPlaceholder('Nouveau tag').press('Enter');
		await picker.getByRole('group', { name: 'Stratégie' }).click({ button: 'right' });
		await page.getByTestId('tag-menu').getByRole('button', { name: 'Couleur green' }).click();
		await picker.getByRole('group', { name: 'Client' }).click({ button: 'right' });
		await page
			.getByTestId('tag-menu')
			.getByRole('menuitem', { name: 'Supprimer le tag générique' })
			.click();
		await poll(async () =>
			((await api('/tags')).data as { tag: string; color: string }[]).map(
				(t) => `${t.tag}/${t.color}`
			)
		).toContain('Stratégie/green');
		expect(((await api('/tags')).data as { tag: string }[]).map((t) => t.tag)).not.toContain(
			'Client'
		);

		await page.goto(appUrl() + '/t/demo-bienvenue');
		await page.getByTestId('tag-picker').getByRole('button', { name: 'Ajouter des tags' }).click();
		const suggestions = page.getByTestId('tag-suggestions');
		await suggestions.getByRole('button', { name: 'Stratégie', exact: true }).waitFor();
		expect(await suggestions.getByRole('button', { name: 'Client', exact: true }).count()).toBe(0);
	});

	it('imports the glossary file, edits a row, exports what it shows', async () => {
		await open('/parameters#preferences');
		const glossary = page.getByTestId('glossary');
		await glossary.getByTestId('glossary-row').first().waitFor();

		await glossary.getByTestId('glossary-file').setInputFiles(FIXTURE);
		await toastSeen('Import terminé: 3 ajoutées, 2 ignorées (doublons), 1 ligne invalide.');
		const words = () =>
			glossary
				.locator('[data-glossary-word]')
				.evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value));
		await poll(words).toEqual([
			'Atlas',
			'Hebdo',
			'Orion',
			'<img src=x onerror="window.__pwned=',
			'KPI'
		]);
		expect(await pwned()).toBeUndefined();

		const orion = glossary.getByTestId('glossary-row').nth(2);
		await orion.locator('[data-glossary-definition]').fill('mission vers Mars');
		await orion.locator('[data-glossary-definition]').press('Enter');
		await toastSeen('Entrée de glossaire mise à jour avec succès');
		await orion.getByRole('button', { name: 'Changer la couleur' }).click();
		await page.getByTestId('glossary-palette').locator('[data-color="red"]').click();

		// A new row with a word is created by choosing its colour.
		await glossary.getByRole('button', { name: 'Ajouter' }).click();
		const fresh = glossary.getByTestId('glossary-row').last();
		await fresh.locator('[data-glossary-word]').fill('Nébuleuse');
		await fresh.getByRole('button', { name: 'Changer la couleur' }).click();
		await page.getByTestId('glossary-palette').locator('[data-color="pink"]').click();
		await toastSeen('Entrée de glossaire créée avec succès');

		const stored = async () =>
			((await api('/glossary')).data as { word: string; definition: string; color: string }[]).map(
				(e) => `${e.word}|${e.definition}|${e.color}`
			);
		await poll(stored).toContain('Orion|mission vers Mars|red');
		await poll(stored).toContain('Nébuleuse||pink');

		await glossary.getByRole('button', { name: 'Actions glossaire' }).click();
		const [download] = await Promise.all([
			page.waitForEvent('download'),
			page.getByRole('menuitem', { name: 'Exporter' }).click()
		]);
		expect(download.suggestedFilename()).toBe(
			`glossaire-${new Date().toISOString().slice(0, 10)}.txt`
		);
		const exported = (await downloadedBytes(download)).toString('utf8');
		expect(exported).toBe(
			[
				'Atlas: client principal',
				'Hebdo: ',
				'Orion: mission vers Mars',
				'<img src=x onerror="window.__pwned=: <script>window.__pwned=1</script>',
				'KPI: indicateur : clé de performance',
				'Nébuleuse: '
			].join('\n')
		);

		// Deleting a row deletes the entry.
		await glossary
			.getByTestId('glossary-row')
			.nth(1)
			.getByRole('button', { name: 'Supprimer' })
			.click();
		await poll(stored).not.toContain('Hebdo||slate');
	});

	it('quick actions edited here show in the assistant pane', async () => {
		await open('/parameters#preferences');
		const section = page.getByTestId('quick-actions-section');
		const label = section.locator('input').first();
		await label.fill('Points à retenir');
		await label.press('Enter');
		await poll(async () =>
			((await api('/actions')).data as { label: string }[]).map((a) => a.label)
		).toContain('Points à retenir');
		await page.goto(appUrl() + '/t/demo-reunion-equipe');
		await expect
			.poll(() => page.getByTestId('assistant').getByTestId('quick-action').allTextContents(), {
				timeout: 20000
			})
			.toContain('Points à retenir');
	});

	it('duplicates a template twice and deletes a copy after confirmation', async () => {
		await open('/parameters#preferences');
		const section = page.getByTestId('templates');
		const titles = () =>
			section.getByTestId('template-row').locator('span[title]').allTextContents();
		await section.getByTestId('template-row').first().waitFor({ timeout: 20000 });
		expect(await titles()).toContain('Compte rendu');
		expect(await pwned()).toBeUndefined();
		for (let i = 0; i < 2; i++) {
			await section
				.getByRole('button', { name: 'Actions du modèle Compte rendu', exact: true })
				.click();
			await page.getByRole('menuitem', { name: 'Dupliquer' }).click();
			await poll(titles).toHaveLength(3 + i);
		}
		const stored = async () =>
			((await api('/summary/templates')).data as { title: string }[]).map((t) => t.title);
		expect(await stored()).toEqual(
			expect.arrayContaining(['Compte rendu copie', 'Compte rendu copie (2)'])
		);

		await section
			.getByRole('button', { name: 'Actions du modèle Compte rendu copie', exact: true })
			.click();
		await page.getByRole('menuitem', { name: 'Supprimer' }).click();
		const confirm = page.getByTestId('template-delete-dialog');
		expect(await confirm.textContent()).toContain('Cette action est irréversible.');
		await confirm.getByRole('button', { name: 'Supprimer' }).click();
		await poll(titles).not.toContain('Compte rendu copie');
		expect(await stored()).not.toContain('Compte rendu copie');
		expect(await stored()).toContain('Compte rendu copie (2)');
	});
});
