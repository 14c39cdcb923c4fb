/// <reference types="node" />
// What a new user meets in the first hour: running captures are never lost
// without a question, outages do not sign anyone out, failures keep the form,
// and the small things (start page, ways back, toasts, keyboard) work.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, control, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const UNREACHABLE = 'Impossible de joindre le service Norvane. Vérifiez votre connexion.';

const suite = browserSuite({ media: true });
let context: BrowserContext;
let page: Page;

async function open(options: { desktopHost?: boolean; width?: number } = {}) {
	context = await suite.context();
	if (options.desktopHost) await context.addInitScript(simulatedHost);
	page = await context.newPage();
	if (options.width) await page.setViewportSize({ width: options.width, height: 844 });
	page.on('pageerror', (error) => console.error('page error:', error));
}

/** Opens a signed-in page and waits for the element that shows it is ready. */
async function signedIn(path: string, options: { email?: string; ready?: string } = {}) {
	await storeToken(page, await standin.token(options.email));
	await page.goto(appUrl() + path);
	await page.getByTestId(options.ready ?? 'signed-in-email').waitFor({ timeout: 20000 });
}

const pathname = () => new URL(page.url()).pathname;
const recorderStatus = () => page.getByTestId('audio-recorder').getAttribute('data-status');
const question = () => page.getByTestId('leave-confirm');
const questionText = async () => (await question().count()) && (await question().textContent());

/** Browser recordings kept in the object database. */
const storedRecordings = () =>
	page.evaluate(
		() =>
			new Promise<string[]>((resolve, reject) => {
				const request = indexedDB.open('norvane-recordings', 1);
				request.onerror = () => reject(request.error);
				request.onsuccess = () => {
					const all = request.result.transaction('recordings').objectStore('recordings').getAll();
					all.onsuccess = () => resolve(all.result.map((r: { name: string }) => r.name));
					all.onerror = () => reject(all.error);
				};
			})
	);

async function startBrowserRecording() {
	await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
	await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
	await page.waitForTimeout(1200);
}

/** A desktop host with an in-memory recorder whose events the test can emit. */
function simulatedHost() {
	type Handler = (record: unknown) => void;
	const w = window as unknown as Record<string, unknown>;
	const calls: string[] = [];
	const listeners = new Map<string, Set<Handler>>();
	let index = '[]';
	let started = 0;
	w.__hostCalls = calls;
	w.__hostIndex = () => index;
	w.__hostEmit = (event: string) => {
		for (const handler of listeners.get(event) ?? []) handler({ event, id: 1, payload: null });
	};
	w.__NORVANE_HOST__ = {
		invoke: async (name: string, args: Record<string, unknown> = {}) => {
			calls.push(name);
			switch (name) {
				case 'can_record':
					return true;
				case 'start_recording':
					started = Date.now();
					return null;
				case 'stop_recording':
					if (!started) throw 'No recording in progress';
					started = 0;
					return { file_path: '/data/recordings/r.m4a', ms_duration: 2500, mime_type: 'audio/mp4' };
				case 'read_recordings_index':
					return index;
				case 'write_recordings_index':
					index = String(args.data);
					return null;
				case 'recording_file_url':
					return 'data:audio/mp4;base64,AAAA';
				default:
					return null;
			}
		},
		listen: async (event: string, handler: Handler) => {
			if (!listeners.has(event)) listeners.set(event, new Set());
			listeners.get(event)!.add(handler);
			return () => listeners.get(event)!.delete(handler);
		},
		emit: () => {}
	};
}

describe('a running capture is never dropped without a question', () => {
	it('asks before a tab switch; staying keeps recording, leaving saves the recording', async () => {
		await open();
		await signedIn('/dashboard?tab=record');
		await startBrowserRecording();

		await page.getByRole('tab', { name: 'Importer un fichier' }).click();
		await expect.poll(questionText).toContain("Changer d'onglet ?");
		expect(await questionText()).toContain(
			'Un enregistrement est en cours. Il sera arrêté et sauvegardé dans vos enregistrements locaux.'
		);
		await question().getByRole('button', { name: 'Continuer' }).click();
		await expect.poll(() => question().count()).toBe(0);
		expect(await recorderStatus()).toBe('recording');

		await page.getByRole('tab', { name: 'Importer un fichier' }).click();
		await question().getByRole('button', { name: "Arrêter et changer d'onglet" }).click();
		await expect.poll(() => page.getByTestId('upload-area').count(), { timeout: 15000 }).toBe(1);
		await expect.poll(storedRecordings, { timeout: 10000 }).toEqual(['Enregistrement 1']);
		expect(await toastMessages(page)).toContain('Sauvegardé !');
	});

	it('asks before following a link and before signing out, and saves each time', async () => {
		await open();
		await signedIn('/record', { ready: 'audio-recorder' });
		await startBrowserRecording();
		await page.getByTestId('workspace-content').getByRole('link', { name: 'Norvane' }).click();
		await expect.poll(questionText).toContain('Quitter la page ?');
		await question().getByRole('button', { name: 'Arrêter et quitter' }).click();
		// "/" leads on to the dashboard.
		await page.waitForURL((url) => url.pathname === '/dashboard', { timeout: 15000 });
		expect(await storedRecordings()).toEqual(['Enregistrement 1']);

		await page.getByRole('tab', { name: 'Enregistrer' }).click();
		await startBrowserRecording();
		await page.getByRole('button', { name: 'Toggle user menu' }).click();
		await page.getByRole('menuitem', { name: 'Déconnexion' }).click();
		await expect.poll(questionText).toContain('Se déconnecter ?');
		await question().getByRole('button', { name: 'Arrêter et se déconnecter' }).click();
		await page.waitForURL((url) => url.pathname === '/login', { timeout: 15000 });
		// Signing out reloads the page after it reaches /login: read once a document stays.
		await expect
			.poll(() =>
				storedRecordings()
					.then((names) => names.sort())
					.catch(() => 'reloading')
			)
			.toEqual(['Enregistrement 1', 'Enregistrement 2']);
	});

	it('finishes a live session as "Arrêter" does when the user leaves it', async () => {
		await open({ width: 390 });
		await signedIn('/live', { ready: 'live-transcription' });
		await expect.poll(() => page.getByTestId('live-remaining-time').textContent()).toBe('1:00:00');
		await page.getByTestId('live-record').click();
		await expect
			.poll(() => page.getByTestId('live-record').textContent(), { timeout: 20000 })
			.toContain('Arrêter');
		await page.waitForTimeout(1500);
		// The way back at 390 px.
		await page.getByRole('link', { name: 'Retour' }).click();
		await expect.poll(questionText).toContain('Une transcription live est en cours.');
		await question().getByRole('button', { name: 'Arrêter et quitter' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard', { timeout: 20000 });
		const { sessions } = (await control('GET', 'live')) as {
			sessions: Array<{ endReceived: boolean; finalized: { audio: unknown } | null }>;
		};
		expect(sessions).toHaveLength(1);
		expect(sessions[0].endReceived).toBe(true);
		expect(sessions[0].finalized?.audio).toBeTruthy();
	});

	it('in the desktop host, answers the window close request: asks, saves, then closes', async () => {
		await open({ desktopHost: true });
		await page.goto(appUrl() + '/audio-recorder');
		await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
		await expect.poll(recorderStatus, { timeout: 10000 }).toBe('recording');
		const emitClose = () =>
			page.evaluate(() =>
				(window as unknown as { __hostEmit: (e: string) => void }).__hostEmit(
					'window-close-requested'
				)
			);
		const calls = () =>
			page.evaluate(() => (window as unknown as { __hostCalls: string[] }).__hostCalls);

		await emitClose();
		await expect.poll(questionText).toContain('Fermer Norvane ?');
		await question().getByRole('button', { name: 'Continuer' }).click();
		expect(await calls()).not.toContain('window.close');

		await emitClose();
		await question().getByRole('button', { name: 'Arrêter et fermer' }).click();
		await expect.poll(calls, { timeout: 10000 }).toContain('window.close');
		const order = await calls();
		expect(order.indexOf('stop_recording')).toBeLessThan(order.indexOf('write_recordings_index'));
		expect(order.lastIndexOf('write_recordings_index')).toBeLessThan(order.indexOf('window.close'));
		const index = await page.evaluate(() =>
			(window as unknown as { __hostIndex: () => string }).__hostIndex()
		);
		expect(JSON.parse(index).map((r: { filePath: string }) => r.filePath)).toEqual([
			'/data/recordings/r.m4a'
		]);
	});
});

describe('new transcription', () => {
	const upload = async () => {
		await page.getByTestId('file-input').setInputFiles({
			name: 'atelier.wav',
			mimeType: 'audio/wav',
			buffer: Buffer.alloc(4096, 1)
		});
		await page.getByTestId('upload-ready').waitFor({ timeout: 15000 });
	};

	it('keeps the file, title and options after a failed launch, says why, and retries', async () => {
		await open();
		await signedIn('/new');
		await upload();
		await page.getByPlaceholder('ex : Réunion marketing 12/09').fill('Atelier client');
		await page.getByRole('button', { name: 'Options avancées' }).click();
		await page.getByLabel('Audio très bruité (beta)').check();
		await control('POST', 'new-transcription', { status: 500, detail: 'Panne du service' });
		await page.getByRole('button', { name: 'Lancer la transcription' }).click();
		await expect.poll(() => toastMessages(page)).toContain('Panne du service');
		expect(await page.getByTestId('ready-name').textContent()).toBe('atelier.wav');
		expect(await page.getByPlaceholder('ex : Réunion marketing 12/09').inputValue()).toBe(
			'Atelier client'
		);
		expect(await page.getByLabel('Audio très bruité (beta)').isChecked()).toBe(true);
		await page.getByRole('button', { name: 'Lancer la transcription' }).click();
		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 15000 });
	});

	it('sends a local recording once however often "Transcrire" is pressed, and shows it was sent', async () => {
		await open();
		await signedIn('/dashboard?tab=record');
		await startBrowserRecording();
		await page.getByRole('button', { name: 'stop' }).click();
		await expect
			.poll(() => page.getByTestId('audio-recorder').getAttribute('data-view'), { timeout: 10000 })
			.toBe('player');
		await page.getByRole('button', { name: 'Retour à la liste' }).click();
		// Three presses in the same instant, before anything could re-render.
		await page.evaluate(() => {
			const button = [...document.querySelectorAll('[data-testid=recording-row] button')].find(
				(b) => b.textContent?.trim() === 'Transcrire'
			) as HTMLButtonElement;
			button.click();
			button.click();
			button.click();
		});
		await page.waitForURL((url) => url.pathname.startsWith('/t/'), { timeout: 20000 });
		const { requests } = await standin.state();
		expect(requests.filter((r) => r.method === 'POST' && r.path === '/file')).toHaveLength(1);
		expect(requests.filter((r) => r.path === '/new_transcription')).toHaveLength(1);
		await page.goBack();
		await page.getByRole('tab', { name: 'Enregistrer' }).click();
		await expect.poll(() => page.getByTestId('recording-sent').count(), { timeout: 10000 }).toBe(1);
	});

	it('shows the focus ring of the drop zone and answers the arrow keys on its tabs', async () => {
		await open();
		await signedIn('/new');
		await page.getByTestId('file-input').focus();
		const ring = await page
			.getByTestId('upload-area')
			.evaluate((el) => getComputedStyle(el).boxShadow);
		expect(ring).not.toBe('none');

		await page.getByRole('tab', { name: 'Importer un fichier' }).focus();
		await page.keyboard.press('ArrowRight');
		await expect
			.poll(() => page.getByTestId('new-transcript').getAttribute('data-tab'))
			.toBe('record');
		await page.keyboard.press('ArrowLeft');
		await page.keyboard.press('ArrowLeft');
		await expect
			.poll(() => page.getByTestId('new-transcript').getAttribute('data-tab'))
			.toBe('live');
		expect(await page.evaluate(() => document.activeElement?.id)).toBe('new-transcript-tab-live');
		await page.keyboard.press('Home');
		await expect
			.poll(() => page.getByTestId('new-transcript').getAttribute('data-tab'))
			.toBe('upload');
	});

	it('closes the recording player’s menu on Escape', async () => {
		await open();
		await page.goto(appUrl() + '/audio-recorder');
		await startBrowserRecording();
		await page.getByRole('button', { name: 'stop' }).click();
		await page.getByRole('button', { name: "Ouvrir le menu d'actions" }).click({ timeout: 10000 });
		await expect.poll(() => page.getByRole('menu').count()).toBe(1);
		await page.keyboard.press('Escape');
		await expect.poll(() => page.getByRole('menu').count()).toBe(0);
	});
});

describe('outages are not sign-outs', () => {
	it('keeps the session through an outage at start-up and comes back by itself', async () => {
		await open();
		await signedIn('/dashboard');
		await control('POST', 'outage', { on: true });
		await page.reload();
		await expect
			.poll(() => page.getByTestId('session-retry').textContent(), { timeout: 15000 })
			.toContain(UNREACHABLE);
		expect(pathname()).toBe('/dashboard');
		expect(await page.evaluate(() => localStorage.getItem('authToken'))).not.toBeNull();
		expect(await page.getByTestId('offline-indicator').count()).toBe(1);
		const toasts = await toastMessages(page);
		expect(toasts.every((t) => t === UNREACHABLE)).toBe(true);
		expect(toasts).toHaveLength(1);

		await control('POST', 'outage', { on: false });
		await expect
			.poll(() => page.getByTestId('signed-in-email').count(), { timeout: 20000 })
			.toBe(1);
		expect(pathname()).toBe('/dashboard');
		await expect
			.poll(() => page.getByTestId('offline-indicator').count(), { timeout: 10000 })
			.toBe(0);
	});

	it('shows one French message for a failed request and clears the offline mark without a new request', async () => {
		await open();
		// The page's clock jumps to the probe instead of the test waiting it out.
		await page.clock.install();
		await signedIn('/new');
		await control('POST', 'outage', { on: true });
		await page.getByTestId('file-input').setInputFiles({
			name: 'panne.wav',
			mimeType: 'audio/wav',
			buffer: Buffer.alloc(2048, 1)
		});
		await expect.poll(() => toastMessages(page), { timeout: 10000 }).toEqual([UNREACHABLE]);
		expect(await page.getByTestId('offline-indicator').count()).toBe(1);
		await control('POST', 'outage', { on: false });
		// The probe (5 s after the failure) sees the service again.
		await page.clock.runFor(5000);
		await expect
			.poll(() => page.getByTestId('offline-indicator').count(), { timeout: 15000 })
			.toBe(0);
		expect(pathname()).toBe('/new');
	});
});

describe('plainly wrong results', () => {
	it('signs in a user without organisation without any error', async () => {
		await open();
		await signedIn('/dashboard', { email: 'camille.martin@norvane.test' });
		await expect
			.poll(async () => (await standin.state()).requests.some((r) => r.path === '/organization'), {
				timeout: 10000
			})
			.toBe(true);
		await page.waitForTimeout(500);
		expect(await toastMessages(page)).toEqual([]);
	});

	it('"/" leads on to the sign-in page or the dashboard, also from the recorder’s way back at 390 px', async () => {
		await open({ width: 390 });
		await page.goto(appUrl() + '/');
		await page.waitForURL((url) => url.pathname === '/login');
		await page.goto(appUrl() + '/audio-recorder');
		await page.getByRole('link', { name: 'Retour' }).click();
		await page.waitForURL((url) => url.pathname === '/login');
		await storeToken(page, await standin.token());
		await page.goto(appUrl() + '/');
		await page.waitForURL((url) => url.pathname === '/dashboard');
	});

	it('checks the e-mail address at the first registration step', async () => {
		await open();
		await page.goto(appUrl() + '/register');
		await page.getByLabel('Email').fill('lea.exemple.fr');
		await page.getByRole('button', { name: 'Continuer' }).click();
		await expect
			.poll(() =>
				page.getByText('Veuillez saisir une adresse email valide (ex : nom@exemple.fr).').count()
			)
			.toBe(1);
		expect(await page.getByPlaceholder('Votre mot de passe').count()).toBe(0);
	});
});

describe('toasts', () => {
	it('stacks a repeated error once and keeps clear of the header controls at 390 px', async () => {
		await open({ width: 390 });
		await signedIn('/new', { ready: 'new-transcript' });
		await standin.force({
			path: '/file',
			method: 'POST',
			status: 500,
			body: { detail: 'Stockage indisponible' }
		});
		for (let i = 0; i < 3; i++) {
			await page.getByTestId('file-input').setInputFiles({
				name: `essai-${i}.wav`,
				mimeType: 'audio/wav',
				buffer: Buffer.alloc(1024, 1)
			});
			await expect.poll(() => page.getByTestId('upload-area').count(), { timeout: 10000 }).toBe(1);
		}
		await expect.poll(() => toastMessages(page)).toEqual(['Stockage indisponible']);
		const toast = await page.locator('#norvane-toasts [data-toast-kind]').boundingBox();
		const tabs = await page.getByRole('tablist').boundingBox();
		expect(toast && tabs).toBeTruthy();
		const overlaps =
			toast!.x < tabs!.x + tabs!.width &&
			tabs!.x < toast!.x + toast!.width &&
			toast!.y < tabs!.y + tabs!.height &&
			tabs!.y < toast!.y + toast!.height;
		expect(overlaps).toBe(false);
	});

	it('does not carry an error of a page left behind to the next one', async () => {
		await open({ width: 390 });
		await storeToken(page, await standin.token());
		await standin.force({
			path: '/subscription/me',
			method: 'GET',
			status: 500,
			body: { detail: 'Usage indisponible' },
			times: 1
		});
		// The usage answers are held until the user has left, then given in the
		// order asked: the first one, asked by the page left behind, fails.
		let leave!: () => void;
		const left = new Promise<void>((resolve) => (leave = resolve));
		let answers = Promise.resolve();
		const asked: string[] = [];
		await page.route('**/subscription/me', (route) => {
			asked.push(new URL(page.url()).pathname);
			answers = answers.then(async () => {
				await left;
				await route.fulfill({ response: await route.fetch() });
			});
		});
		const handled: string[] = [];
		page.on('console', (message) => handled.push(message.text()));
		await page.goto(appUrl() + '/new');
		await page.getByTestId('new-transcript').waitFor({ timeout: 30000 });
		await expect.poll(() => asked[0]).toBe('/new');
		await page.getByRole('link', { name: 'Retour' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		leave();
		// The page has taken the failure in hand: the toast would be up by now.
		await expect
			.poll(() => handled.some((text) => text.startsWith('Usage refresh failed:')), {
				timeout: 15000
			})
			.toBe(true);
		expect(
			(await standin.state()).requests.filter((r) => r.path === '/subscription/me').length
		).toBeGreaterThanOrEqual(1);
		expect(await toastMessages(page)).not.toContain('Usage indisponible');
	});
});
