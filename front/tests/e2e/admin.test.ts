/// <reference types="node" />
// The admin panel in Chromium against the stand-in: the administrator creates
// an organisation and copies its owner's temporary password; a plain user is
// sent away from "/admin" and the service refuses them anyway.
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

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
	context = await suite.context();
	await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: appUrl() });
	page = await context.newPage();
	page.on('pageerror', (error) => console.error('page error:', error));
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

	it('runs three files (one failing) and two links two at a time, and shows the failure', async () => {
		await control('POST', 'admin', { itemMs: 400 });
		await open('/admin');
		await page.getByRole('tab', { name: 'Bulk Transcriptions' }).click();
		const bulk = page.getByTestId('bulk-transcriptions');
		await bulk.waitFor();
		await page.getByRole('button', { name: 'Lancer le batch' }).click();
		await poll(() => toastMessages(page)).toContain(
			'Ajoutez au moins un item avant de lancer le batch.'
		);
		const audio = (name: string) => ({
			name,
			mimeType: 'audio/mpeg',
			buffer: Buffer.from([1, 2, 3])
		});
		await bulk
			.getByTestId('batch-files')
			.setInputFiles([audio('réunion:lundi.mp3'), audio('echec.mp3'), audio('point.mp3')]);
		await bulk.getByLabel('Source').getByText('YouTube URLs').click();
		await bulk
			.getByLabel('URLs YouTube, une par ligne')
			.fill('https://video.test/a\n\n  https://video.test/b  \n');
		await bulk.getByRole('button', { name: 'Parser les URLs' }).click();
		await poll(() => bulk.getByTestId('batch-item').count()).toBe(5);
		await bulk.getByTestId('batch-concurrency').fill('2');
		await page.getByRole('button', { name: 'Lancer le batch' }).click();
		await poll(() => toastMessages(page)).toContain('Batch lancé avec succès.');
		expect(await bulk.getByTestId('upload-status').allTextContents()).toEqual([
			'uploaded',
			'uploaded',
			'uploaded'
		]);
		const job = bulk.getByTestId('batch-job');
		await expect
			.poll(() => job.getAttribute('data-status'), { timeout: 30000 })
			.toBe('completed_with_errors');
		expect(await bulk.getByTestId('batch-done').textContent()).toContain('5/5');
		expect(await job.locator('[data-count="Completed"]').textContent()).toBe('4');
		expect(await job.locator('[data-count="Failed"]').textContent()).toBe('1');
		const failed = job.locator('[data-testid="batch-job-row"][data-status="failed"]');
		expect(await failed.textContent()).toContain('fichier illisible');

		const token = await standin.token();
		const stored = await fetch(standinUrl() + '/admin/batch-transcriptions', {
			headers: { Authorization: `Bearer ${token}` }
		}).then((r) => r.json());
		const [latest] = stored.jobs as {
			max_concurrent_tasks: number;
			peak_running: number;
			items: { file_name: string | null }[];
		}[];
		expect(latest.max_concurrent_tasks).toBe(2);
		expect(latest.peak_running).toBe(2);
		// Forbidden characters turned into "-", then the time and the row.
		expect(latest.items[0].file_name).toMatch(/^réunion-lundi-\d+-0\.mp3$/);
	});

	it('exports a folder with its audio and downloads the ZIP', async () => {
		await control('POST', 'admin', { exportPhaseMs: 200 });
		await open('/admin');
		await page.getByRole('tab', { name: 'Debug Export Folder' }).click();
		const panel = page.getByTestId('debug-export');
		await panel.getByLabel('Folder ID').fill('1');
		await panel.getByLabel('Folder Name').fill('Clients');
		await panel.getByRole('button', { name: "Lancer l'export" }).click();
		await poll(() => toastMessages(page)).toContain(
			'Saisissez soit un Folder ID, soit un Folder Name (un seul des deux).'
		);
		await panel.getByLabel('Folder ID').fill('');
		await panel.getByLabel('Inclure les fichiers audio dans le ZIP').check();
		const [download] = await Promise.all([
			page.waitForEvent('download', { timeout: 30000 }),
			panel.getByRole('button', { name: "Lancer l'export" }).click()
		]);
		expect(download.suggestedFilename()).toBe('debug-Clients.zip');
		const bytes = await downloadedBytes(download);
		// The local file headers' names.
		const names: string[] = [];
		for (let at = 0; at + 30 <= bytes.length && bytes.readUInt32LE(at) === 0x04034b50;) {
			const size = bytes.readUInt32LE(at + 18);
			const nameLength = bytes.readUInt16LE(at + 26);
			names.push(bytes.subarray(at + 30, at + 30 + nameLength).toString('utf8'));
			at += 30 + nameLength + bytes.readUInt16LE(at + 28) + size;
		}
		expect(names.length).toBeGreaterThan(0);
		expect(names.filter((n) => n.endsWith('/transcription.json')).length).toBe(
			names.filter((n) => n.endsWith('/audio.wav')).length
		);
		await poll(() => toastMessages(page)).toContain('Export debug du dossier téléchargé.');
		expect(await page.getByTestId('export-status').getAttribute('data-phase')).toBe('completed');
	});
});
