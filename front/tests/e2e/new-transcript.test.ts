/// <reference types="node" />
// The new-transcription screen in Chromium against the stand-in: upload with
// progress, options, creation and its failures, drafts, and a recording made on
// the record tab.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite({ media: true });
let context: BrowserContext;
let page: Page;

interface StoredTranscript {
	identifier: string;
	title: string;
	status: string;
	folder_id: number | null;
	team_id: number | null;
	order: string | null;
	context: string;
	events: Array<{ type: string; timestamp: number; content: string; created_at: string }>;
	file_name: string;
	upload_id: string | null;
	audio_size: number;
}

const transcript = (id: string) =>
	control('GET', 'transcriptions/' + encodeURIComponent(id)) as Promise<StoredTranscript>;
const uploads = () =>
	control('GET', 'uploads') as Promise<{
		uploads: Array<{ file_name: string; size: number; type: string }>;
		discarded: Array<{ file_name: string }>;
	}>;

async function signedIn(path: string, width = 1280) {
	context = await suite.context();
	page = await context.newPage();
	await page.setViewportSize({ width, height: 900 });
	page.on('pageerror', (error) => console.error('page error:', error));
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + path);
	await page.getByTestId('new-transcript').waitFor({ timeout: 15000 });
}

const address = () => {
	const url = new URL(page.url());
	return url.pathname + url.search;
};

/** A short 8 kHz mono WAV of `seconds` of a tone. */
function wav(seconds: number): Buffer {
	const rate = 8000;
	const samples = Math.round(rate * seconds);
	const bytes = Buffer.alloc(44 + samples * 2);
	bytes.write('RIFF', 0);
	bytes.writeUInt32LE(36 + samples * 2, 4);
	bytes.write('WAVEfmt ', 8);
	bytes.writeUInt32LE(16, 16);
	bytes.writeUInt16LE(1, 20);
	bytes.writeUInt16LE(1, 22);
	bytes.writeUInt32LE(rate, 24);
	bytes.writeUInt32LE(rate * 2, 28);
	bytes.writeUInt16LE(2, 32);
	bytes.writeUInt16LE(16, 34);
	bytes.write('data', 36);
	bytes.writeUInt32LE(samples * 2, 40);
	for (let i = 0; i < samples; i++) {
		bytes.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 8000), 44 + i * 2);
	}
	return bytes;
}

/**
 * Records every percentage the progress bar shows; the indeterminate state
 * after the last byte ("receiving") counts as a full bar and is noted.
 */
const watchProgress = () =>
	page.evaluate(() => {
		const seen: number[] = [];
		const w = window as unknown as { __progress: number[]; __receiving: boolean };
		w.__progress = seen;
		w.__receiving = false;
		new MutationObserver(() => {
			const bar = document.querySelector('[role="progressbar"]');
			if (!bar) return;
			const receiving = !!document.querySelector('[data-testid="upload-receiving"]');
			if (receiving) w.__receiving = true;
			const value = bar.hasAttribute('aria-valuenow')
				? Number(bar.getAttribute('aria-valuenow'))
				: 100;
			if (seen[seen.length - 1] !== value) seen.push(value);
		}).observe(document.body, { subtree: true, childList: true, attributes: true });
	});
const progressSeen = () =>
	page.evaluate(() => (window as unknown as { __progress: number[] }).__progress);
const receivingSeen = () =>
	page.evaluate(() => (window as unknown as { __receiving: boolean }).__receiving);

async function pickFile(name: string, buffer: Buffer, mimeType = 'audio/wav') {
	await page.getByTestId('file-input').setInputFiles({ name, mimeType, buffer });
}

const launch = () => page.getByRole('button', { name: 'Lancer la transcription' });

describe('new transcription from a file', () => {
	it('uploads with a visible progress bar, takes the options and opens the new transcript', async () => {
		await signedIn('/new');
		expect(await page.title()).toBe('Norvane - Nouvelle Transcription');
		// A slow link, so that the bar moves through intermediate values.
		const cdp = await context.newCDPSession(page);
		await cdp.send('Network.enable');
		await cdp.send('Network.emulateNetworkConditions', {
			offline: false,
			latency: 20,
			downloadThroughput: -1,
			uploadThroughput: 256 * 1024
		});
		await control('POST', 'uploads', { delayMs: 500 });
		await watchProgress();
		const audio = wav(20);
		await pickFile('réunion.final.wav', audio);

		await page.getByTestId('upload-progress').waitFor();
		expect(await page.getByTestId('upload-progress').textContent()).toContain('réunion.final.wav');
		await page.getByTestId('upload-ready').waitFor({ timeout: 30000 });
		await cdp.send('Network.emulateNetworkConditions', {
			offline: false,
			latency: 0,
			downloadThroughput: -1,
			uploadThroughput: -1
		});
		const seen = await progressSeen();
		expect(seen.some((p) => p > 0 && p < 100)).toBe(true);
		expect(seen[seen.length - 1]).toBe(100);
		expect(seen).toEqual([...seen].sort((a, b) => a - b));
		// The answer was held 500 ms after the last byte: the bar said so meanwhile.
		expect(await receivingSeen()).toBe(true);
		expect(await page.getByTestId('ready-detail').textContent()).toBe(
			`${(audio.length / 1024 ** 2).toFixed(2)} Mo - Fichier prêt`
		);
		expect((await uploads()).uploads).toEqual([
			{
				email: 'demo@norvane.test',
				file_name: 'réunion.final.wav',
				size: audio.length,
				type: 'audio/wav'
			}
		]);

		const title = page.getByPlaceholder('ex : Réunion marketing 12/09');
		expect(await title.inputValue()).toBe('réunion.final');
		await title.fill('  Point client Atlas  ');
		await page.getByRole('button', { name: 'Options avancées' }).click();
		await page.getByPlaceholder('Termes techniques, noms propres...').fill('Atlas, Norvane');
		await page.getByLabel('Action automatique').selectOption({ label: 'Actions à mener' });
		await page.getByTestId('folder-choice').getByRole('button').first().click();
		await page.getByRole('option', { name: 'Clients' }).click();
		await page.getByLabel('Audio très bruité (beta)').check();
		await launch().click();

		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 15000 });
		const id = decodeURIComponent(new URL(page.url()).pathname.slice(3));
		const created = await transcript(id);
		expect(created).toMatchObject({
			title: 'Point client Atlas',
			folder_id: 20,
			team_id: null,
			// The folder holds one transcript at "a0".
			order: 'a1',
			context: 'Atlas, Norvane',
			events: [],
			file_name: 'réunion.final.wav',
			auto_action_id: 2,
			disable_vad: true
		});
		await eventually(async () => expect((await transcript(id)).status).toBe('completed'));
		const { tracking } = (await control('GET', 'state')) as {
			tracking: Array<{ event_name: string }>;
		};
		expect(tracking.map((t) => t.event_name)).toContain('Clicked Transcribe');
		// Used by the transcript: nothing to discard.
		expect((await uploads()).discarded).toEqual([]);
	});

	it('keeps the file ready after "Transcription indisponible", and the next try works', async () => {
		await signedIn('/new');
		await control('POST', 'new-transcription', {
			status: 445,
			detail: 'Le service de transcription est saturé. Réessayez plus tard.'
		});
		await pickFile('appel.wav', wav(1));
		await page.getByTestId('upload-ready').waitFor();
		await launch().click();
		const dialog = page.getByRole('dialog');
		await dialog.waitFor();
		expect(await dialog.getByRole('heading').textContent()).toBe('Transcription indisponible');
		expect(await dialog.textContent()).toContain(
			'Le service de transcription est saturé. Réessayez plus tard.'
		);
		const shots = process.env.NORVANE_SCREENSHOTS_DIR;
		if (shots) {
			mkdirSync(shots, { recursive: true });
			await page.screenshot({ path: join(shots, 'new-notice-1280.png') });
		}
		await dialog.getByRole('button', { name: 'Fermer' }).click();
		await eventually(async () => expect(await dialog.count()).toBe(0));
		expect(await toastMessages(page)).toEqual([]);
		expect(await page.getByTestId('ready-name').textContent()).toBe('appel.wav');
		expect(address()).toBe('/new');

		await launch().click();
		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 15000 });
	});

	it('discards an upload left unused when the screen is left', async () => {
		await signedIn('/new', 390);
		await pickFile('brouillon.wav', wav(1));
		await page.getByTestId('upload-ready').waitFor();
		await page.getByRole('link', { name: 'Retour' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		await eventually(async () =>
			expect((await uploads()).discarded.map((d) => d.file_name)).toEqual(['brouillon.wav'])
		);
	});
});

describe('drafts', () => {
	it('shows "/new?upload_id=abc" as a draft; a 404 on create resets and cleans the address', async () => {
		await signedIn('/new?upload_id=abc&tab=upload');
		await page.getByText("Import depuis l'application bureau").waitFor();
		expect(await page.getByTestId('ready-detail').textContent()).toBe('Brouillon prêt (abc...)');
		await launch().click();
		await page.getByTestId('upload-area').waitFor();
		await eventually(() => expect(address()).toBe('/new?tab=upload'));
		// The draft is gone on the service: the form resets, saying why.
		expect(await toastMessages(page)).toEqual(['Brouillon introuvable']);
		const { requests } = await standin.state();
		const create = requests.filter((r) => r.path === '/new_transcription');
		expect(create).toHaveLength(1);
	});

	it('creates from a draft made elsewhere', async () => {
		await control('POST', 'uploads/draft', {
			upload_id: 'bureau-0123456789',
			file_name: 'appel.m4a'
		});
		await signedIn('/new?upload_id=bureau-0123456789');
		expect(await page.getByTestId('ready-detail').textContent()).toBe(
			'Brouillon prêt (bureau-0...)'
		);
		await launch().click();
		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 15000 });
		const id = decodeURIComponent(new URL(page.url()).pathname.slice(3));
		expect(await transcript(id)).toMatchObject({ upload_id: 'bureau-0123456789', title: 'appel' });
	});
});

describe('a recording from the record tab', () => {
	it('is uploaded and created with its notes as context and its events', async () => {
		await signedIn('/dashboard?tab=record');
		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await page.getByRole('button', { name: 'Flag' }).click();
		await page.getByRole('button', { name: 'Note' }).click();
		await page.getByPlaceholder('Écrire une note...').fill('Point budget');
		await page.keyboard.press('Enter');
		await expect.poll(() => page.getByTestId('capture-items').locator('li').count()).toBe(2);
		await page.getByRole('button', { name: 'stop' }).click();
		await expect.poll(() => page.getByTestId('player-overlay').count(), { timeout: 15000 }).toBe(0);
		await page.getByRole('button', { name: 'Transcrire' }).first().click();

		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 20000 });
		const id = decodeURIComponent(new URL(page.url()).pathname.slice(3));
		const created = await transcript(id);
		expect(created.title).toBe('Enregistrement 1');
		expect(created.file_name).toMatch(/^Enregistrement 1\.webm$/);
		expect(created.audio_size).toBeGreaterThan(0);
		expect(created.context).toMatch(/^\d\d:\d\d\.\d - Point budget$/);
		expect(created.events.map((e) => [e.type, e.content])).toEqual(
			expect.arrayContaining([
				['note', 'Point budget'],
				['flag', 'Repère 1']
			])
		);
		expect(created.events).toHaveLength(2);
		expect(await page.evaluate(() => sessionStorage.getItem('pending-recording-id'))).toBeNull();
	});
});

describe('layout', () => {
	const shots = process.env.NORVANE_SCREENSHOTS_DIR;

	it.each([1280, 390])('fits %d px wide, empty and with the options open', async (width) => {
		await signedIn('/new', width);
		const fits = () =>
			page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
		expect(await page.getByTestId('mobile-apps').isVisible()).toBe(width < 768);
		expect(await fits()).toBe(true);
		if (shots) {
			mkdirSync(shots, { recursive: true });
			await page.screenshot({ path: join(shots, `new-empty-${width}.png`), fullPage: true });
		}
		await pickFile('une réunion avec un nom assez long pour déborder.wav', wav(1));
		await page.getByTestId('upload-ready').waitFor();
		await page.getByRole('button', { name: 'Options avancées' }).click();
		await page.getByTestId('team-choice').getByRole('button').first().click();
		await page.getByRole('option', { name: 'Équipe Produit' }).click();
		await page.getByTestId('folder-choice').getByRole('button').first().click();
		expect(
			(await page.getByTestId('folder-choice').getByRole('option').allTextContents()).map((t) =>
				t.replace(/\s+/g, ' ').trim()
			)
		).toEqual(['Aucun dossier (racine)', 'Réunions', '└ Hebdo']);
		expect(await fits()).toBe(true);
		if (shots) {
			await page.screenshot({ path: join(shots, `new-options-${width}.png`), fullPage: true });
		}
	});
});
