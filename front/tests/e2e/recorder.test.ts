/// <reference types="node" />
// The local recorder in Chromium with a fake microphone, and inside a
// simulated desktop host whose recorder answers like the real one.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite({ media: true });
let context: BrowserContext;
let page: Page;

async function openPage(options: { desktopHost?: boolean } = {}) {
	context = await suite.context();
	if (options.desktopHost) await context.addInitScript(simulatedHost);
	page = await context.newPage();
	page.on('pageerror', (error) => console.error('page error:', error));
	page.on('console', (message) => {
		if (message.type() === 'error') console.error('page console:', message.text());
	});
}

const clockSeconds = async () => {
	const text = (await page.getByTestId('clock').textContent()) ?? '';
	const match = /^(\d+):(\d\d)\.(\d)$/.exec(text.trim());
	if (!match) throw new Error(`clock shows ${text}`);
	return Number(match[1]) * 60 + Number(match[2]) + Number(match[3]) / 10;
};

const recorderView = () => page.getByTestId('audio-recorder').getAttribute('data-view');
const recorderStatus = () => page.getByTestId('audio-recorder').getAttribute('data-status');

/** A desktop host bridge with an in-memory recorder, index and files. */
function simulatedHost() {
	const w = window as unknown as Record<string, unknown>;
	const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
	const files = new Map<string, string>();
	let index: string | null = null;
	let started = 0;
	w.__hostCalls = calls;
	w.__hostFiles = files;
	w.__hostIndex = () => index;

	// One second of a 440 Hz tone, 8 kHz mono 16-bit WAV, as the "recorded" file.
	function toneWav(): string {
		const rate = 8000;
		const samples = rate;
		const bytes = new DataView(new ArrayBuffer(44 + samples * 2));
		const text = (offset: number, value: string) =>
			[...value].forEach((c, i) => bytes.setUint8(offset + i, c.charCodeAt(0)));
		text(0, 'RIFF');
		bytes.setUint32(4, 36 + samples * 2, true);
		text(8, 'WAVEfmt ');
		bytes.setUint32(16, 16, true);
		bytes.setUint16(20, 1, true);
		bytes.setUint16(22, 1, true);
		bytes.setUint32(24, rate, true);
		bytes.setUint32(28, rate * 2, true);
		bytes.setUint16(32, 2, true);
		bytes.setUint16(34, 16, true);
		text(36, 'data');
		bytes.setUint32(40, samples * 2, true);
		for (let i = 0; i < samples; i++) {
			bytes.setInt16(
				44 + i * 2,
				Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 12000),
				true
			);
		}
		let binary = '';
		new Uint8Array(bytes.buffer).forEach((b) => (binary += String.fromCharCode(b)));
		return btoa(binary);
	}

	w.__NORVANE_HOST__ = {
		invoke: async (name: string, args: Record<string, unknown> = {}) => {
			calls.push({ name, args });
			switch (name) {
				case 'can_record':
					return true;
				case 'start_recording':
					started = Date.now();
					return null;
				case 'pause_recording':
				case 'resume_recording':
					return null;
				case 'stop_recording': {
					if (!started) throw 'No recording in progress';
					const path = `/data/recordings/recording_${started}.m4a`;
					files.set(path, toneWav());
					started = 0;
					return { file_path: path, ms_duration: 3000, mime_type: 'audio/mp4' };
				}
				case 'read_recordings_index':
					return index ?? '[]';
				case 'write_recordings_index':
					index = String(args.data);
					return null;
				case 'recording_file_url': {
					// The host streams from its asset server; here the file travels in the address.
					const data = files.get(String(args.filePath));
					if (data === undefined) throw `Failed to read ${args.filePath}: not found`;
					return `data:audio/wav;base64,${data}`;
				}
				case 'delete_recording_file':
					files.delete(String(args.filePath));
					return null;
				default:
					return null;
			}
		},
		listen: async () => () => {},
		emit: () => {}
	};
}

describe('local recorder in a browser', () => {
	it('records with a marker and a note, pauses, saves, plays, renames, downloads and deletes', async () => {
		await openPage();
		await page.goto(appUrl() + '/audio-recorder');
		await expect.poll(() => page.title()).toBe('Norvane - Enregistreur audio');
		await expect.poll(() => page.getByText('Aucun enregistrement trouvé.').count()).toBe(1);

		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
		await expect.poll(() => page.getByText('Bon à savoir:').count()).toBe(1);
		await expect.poll(clockSeconds, { timeout: 5000 }).toBeGreaterThanOrEqual(1);
		await expect.poll(() => page.getByTestId('mic-level').count()).toBe(1);

		await page.getByRole('button', { name: 'Flag' }).click();
		await page.getByRole('button', { name: 'Note' }).click();
		await page.getByPlaceholder('Écrire une note...').fill('Point budget');
		await page.keyboard.press('Enter');
		await expect
			.poll(() => page.getByTestId('capture-items').locator('li').allTextContents())
			.toEqual([expect.stringContaining('Point budget'), expect.stringContaining('Repère 1')]);

		await page.getByRole('button', { name: 'pause' }).click();
		await expect.poll(recorderStatus).toBe('paused');
		const atPause = await clockSeconds();
		await page.waitForTimeout(800);
		expect(await clockSeconds()).toBe(atPause);
		await page.getByRole('button', { name: 'Reprendre' }).click();
		await expect.poll(recorderStatus).toBe('recording');
		await page.waitForTimeout(300);
		const afterResume = await clockSeconds();
		expect(afterResume).toBeGreaterThan(atPause);
		expect(afterResume).toBeLessThan(atPause + 1);
		await expect.poll(clockSeconds, { timeout: 5000 }).toBeGreaterThanOrEqual(3);

		await page.getByRole('button', { name: 'stop' }).click();
		await expect.poll(() => toastMessages(page), { timeout: 10000 }).toContain('Sauvegardé !');
		await expect.poll(recorderView, { timeout: 10000 }).toBe('player');

		// The waveform is drawn and the overlay gone.
		await expect.poll(() => page.getByTestId('player-overlay').count(), { timeout: 10000 }).toBe(0);
		await expect
			.poll(() =>
				page.getByTestId('waveform').evaluate((el) => {
					const root = el.firstElementChild?.shadowRoot;
					return root ? root.querySelectorAll('canvas').length : 0;
				})
			)
			.toBeGreaterThan(0);
		await expect
			.poll(async () => (await page.getByTestId('duration').textContent())?.trim())
			.toMatch(/^00:0[2-4]\.\d$/);
		await expect.poll(() => page.getByRole('button', { name: /Repère 1/ }).count()).toBe(1);
		await expect.poll(() => page.getByText('Point budget').count()).toBe(1);

		// The stored WebM carries its duration, so a plain audio element knows it.
		const stored = await page.evaluate(
			() =>
				new Promise<{ duration: number; notes: number; flags: number; type: string }>(
					(resolve, reject) => {
						const open = indexedDB.open('norvane-recordings', 1);
						open.onerror = () => reject(open.error);
						open.onsuccess = () => {
							const request = open.result
								.transaction('recordings')
								.objectStore('recordings')
								.getAll();
							request.onsuccess = () => {
								const record = request.result[0];
								const audio = new Audio(URL.createObjectURL(record.blob));
								audio.onloadedmetadata = () =>
									resolve({
										duration: audio.duration,
										notes: record.notes.length,
										flags: record.flags.length,
										type: record.mimeType
									});
								audio.onerror = () => reject(new Error('audio error'));
							};
						};
					}
				)
		);
		expect(stored.type).toContain('audio/webm');
		expect(stored.notes).toBe(1);
		expect(stored.flags).toBe(1);
		expect(Number.isFinite(stored.duration)).toBe(true);
		expect(stored.duration).toBeGreaterThan(2);

		await page.getByRole('button', { name: 'Lecture', exact: true }).click();
		await expect
			.poll(async () => (await page.getByTestId('current-time').textContent())?.trim())
			.not.toBe('00:00.0');
		await page.getByRole('button', { name: 'Pause', exact: true }).click();

		// Rename: forbidden characters become "-".
		await page.getByTestId('player-name').click();
		await page.getByLabel("Nom de l'enregistrement").fill('Réunion: budget/2025?');
		await page.keyboard.press('Enter');
		await expect
			.poll(() => page.getByTestId('player-name').textContent())
			.toBe('Réunion- budget-2025-');

		await page.getByRole('button', { name: "Ouvrir le menu d'actions" }).click();
		const downloading = page.waitForEvent('download');
		await page.getByRole('menuitem', { name: 'Télécharger' }).click();
		const download = await downloading;
		expect(download.suggestedFilename()).toBe('Réunion- budget-2025-.webm');
		await expect.poll(() => toastMessages(page)).toContain('Téléchargement lancé');

		let question = '';
		page.once('dialog', (dialog) => {
			question = dialog.message();
			void dialog.accept();
		});
		await page.getByRole('button', { name: "Ouvrir le menu d'actions" }).click();
		await page.getByRole('menuitem', { name: 'Supprimer' }).click();
		await expect.poll(recorderView).toBe('list');
		expect(question).toBe('Supprimer ?');
		await expect.poll(() => page.getByText('Aucun enregistrement trouvé.').count()).toBe(1);
	});

	it('shows two of five recordings until asked, with a search over all', async () => {
		await openPage();
		await page.goto(appUrl() + '/audio-recorder');
		await page.evaluate(
			() =>
				new Promise<void>((resolve, reject) => {
					const open = indexedDB.open('norvane-recordings', 1);
					open.onupgradeneeded = () =>
						open.result.createObjectStore('recordings', { keyPath: 'id' });
					open.onerror = () => reject(open.error);
					open.onsuccess = () => {
						const tx = open.result.transaction('recordings', 'readwrite');
						for (let i = 1; i <= 5; i++) {
							tx.objectStore('recordings').put({
								id: `r${i}`,
								name: `Réunion ${i}`,
								duration: i * 10,
								createdAt: 1_700_000_000_000 + i * 1000,
								waveform: [],
								notes: [],
								flags: i === 5 ? [{ id: 'f', timestamp: 1, label: 'Repère 1' }] : [],
								mimeType: 'audio/webm',
								blob: new Blob(['x'], { type: 'audio/webm' })
							});
						}
						tx.oncomplete = () => resolve();
						tx.onerror = () => reject(tx.error);
					};
				})
		);
		await page.reload();
		const rows = page.getByTestId('recording-row');
		await expect.poll(() => rows.count(), { timeout: 10000 }).toBe(2);
		expect(await rows.first().textContent()).toContain('Réunion 5');
		expect(await rows.first().textContent()).toContain('1 repère');
		await page.getByRole('button', { name: 'Afficher les 3 autres enregistrements' }).click();
		await expect.poll(() => rows.count()).toBe(5);
		await page.getByPlaceholder('Rechercher par nom...').fill('réunion 3');
		await expect.poll(() => rows.allTextContents()).toEqual([expect.stringContaining('Réunion 3')]);
		await page.getByPlaceholder('Rechercher par nom...').fill('zzz');
		await expect.poll(() => page.getByText('Aucun résultat trouvé.').count()).toBe(1);
		await page.getByRole('button', { name: 'Voir moins' }).click();
		await expect.poll(() => rows.count()).toBe(2);
		expect(await page.getByPlaceholder('Rechercher par nom...').count()).toBe(0);

		// Transcribing hands the id over and goes to the target page.
		await rows.first().getByRole('button', { name: 'Transcrire' }).click();
		await page.waitForURL((url) => url.searchParams.get('pendingRecordingId') === 'r5');
		expect(await page.evaluate(() => sessionStorage.getItem('pending-recording-id'))).toBe('r5');
	});

	it('starts at once on "/record?autoStart=1"', async () => {
		await openPage();
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/record?autoStart=1');
		await expect.poll(recorderStatus, { timeout: 15000 }).toBe('recording');
		expect(await page.title()).toBe('Enregistreur audio - Norvane');
		await expect
			.poll(() => page.getByRole('heading', { level: 1 }).textContent())
			.toMatch(/Nouvel\s+Enregistrement/);
	});
});

describe('local recorder in the desktop host', () => {
	const calls = () =>
		page.evaluate(
			() =>
				(window as unknown as { __hostCalls: Array<{ name: string; args: unknown }> }).__hostCalls
		);

	it('drives the host recorder, keeps the index through the host and plays the file', async () => {
		await openPage({ desktopHost: true });
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/record');
		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
		expect(await page.getByText('Bon à savoir:').count()).toBe(0);
		await page.getByRole('button', { name: 'Flag' }).click();
		await page.getByRole('button', { name: 'pause' }).click();
		await expect.poll(recorderStatus).toBe('paused');
		await page.getByRole('button', { name: 'Reprendre' }).click();
		await page.getByRole('button', { name: 'stop' }).click();
		await expect.poll(() => toastMessages(page), { timeout: 10000 }).toContain('Sauvegardé !');
		await expect.poll(recorderView, { timeout: 10000 }).toBe('player');
		expect((await calls()).map((c) => c.name)).toEqual(
			expect.arrayContaining([
				'can_record',
				'start_recording',
				'pause_recording',
				'resume_recording',
				'stop_recording',
				'write_recordings_index',
				'recording_file_url'
			])
		);
		expect((await calls()).find((c) => c.name === 'start_recording')!.args).toEqual({
			includeSystemAudio: true
		});
		const index = JSON.parse(
			(await page.evaluate(() =>
				(window as unknown as { __hostIndex: () => string }).__hostIndex()
			))!
		);
		expect(index).toHaveLength(1);
		expect(index[0]).toMatchObject({
			name: 'Enregistrement 1',
			duration: 3,
			mimeType: 'audio/mp4',
			flags: [expect.objectContaining({ label: 'Repère 1' })]
		});
		expect(index[0].filePath).toMatch(/^\/data\/recordings\/recording_\d+\.m4a$/);
		expect(index[0].blob).toBeUndefined();
		await expect.poll(() => page.getByTestId('player-overlay').count(), { timeout: 10000 }).toBe(0);
		await expect
			.poll(async () => (await page.getByTestId('duration').textContent())?.trim())
			.toBe('00:01.0');

		page.once('dialog', (dialog) => void dialog.accept());
		await page.getByRole('button', { name: "Ouvrir le menu d'actions" }).click();
		await page.getByRole('menuitem', { name: 'Supprimer' }).click();
		await expect.poll(recorderView).toBe('list');
		expect((await calls()).filter((c) => c.name === 'delete_recording_file')).toHaveLength(1);
		expect(
			await page.evaluate(() => (window as unknown as { __hostIndex: () => string }).__hostIndex())
		).toBe('[]');
	});

	it('starts the host recorder without a click on "/record?autoStart=1"', async () => {
		await openPage({ desktopHost: true });
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/record?autoStart=1');
		await expect.poll(recorderStatus, { timeout: 15000 }).toBe('recording');
		expect((await calls()).filter((c) => c.name === 'start_recording')).toEqual([
			{ name: 'start_recording', args: { includeSystemAudio: true } }
		]);
	});

	it('records without system audio when unticked, and keeps recording when the host stop fails', async () => {
		await openPage({ desktopHost: true });
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/record');
		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
		await page.getByRole('button', { name: 'stop' }).click();
		await expect.poll(recorderView, { timeout: 10000 }).toBe('player');
		await page.getByRole('button', { name: 'Retour à la liste' }).click();

		// Second capture: without system audio, and a first stop that fails.
		await page.evaluate(() => {
			const w = window as unknown as {
				__NORVANE_HOST__: { invoke: (n: string, a?: unknown) => Promise<unknown> };
			};
			const original = w.__NORVANE_HOST__.invoke;
			w.__NORVANE_HOST__.invoke = async (name, args) => {
				if (name === 'stop_recording' && !(window as unknown as { __stopOk?: boolean }).__stopOk) {
					(window as unknown as { __hostCalls: unknown[] }).__hostCalls.push({ name, args });
					throw 'Failed to finalize AAC: disk full';
				}
				return original(name, args);
			};
		});
		await page.getByLabel("Capturer l'audio système (Zoom, Meet, etc.)").uncheck();
		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
		expect((await calls()).filter((c) => c.name === 'start_recording').map((c) => c.args)).toEqual([
			{ includeSystemAudio: true },
			{ includeSystemAudio: false }
		]);
		await page.getByRole('button', { name: 'stop' }).click();
		await expect
			.poll(() => toastMessages(page))
			.toContain('Erreur sauvegarde : Failed to finalize AAC: disk full');
		expect(await recorderStatus()).toBe('recording');
		await page.evaluate(() => ((window as unknown as { __stopOk: boolean }).__stopOk = true));
		await page.getByRole('button', { name: 'stop' }).click();
		await expect.poll(recorderView, { timeout: 10000 }).toBe('player');
		const index = JSON.parse(
			(await page.evaluate(() =>
				(window as unknown as { __hostIndex: () => string }).__hostIndex()
			))!
		);
		expect(index.map((r: { name: string }) => r.name)).toEqual([
			'Enregistrement 2',
			'Enregistrement 1'
		]);
	});
});
