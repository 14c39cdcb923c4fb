// @vitest-environment node
import { beforeEach, describe, expect, it, vi, type Mocked } from 'vitest';
import { ApiRequestError } from '$lib/api/client';
import type { LocalRecording } from '$lib/recorder/types';
import { previewsStore } from '$lib/stores/previews.svelte';
import { sentRecordings } from '$lib/recorder/sentRecordings.svelte';
import { NewTranscriptScreen, type ScreenDeps } from './screen.svelte';

vi.mock('$app/navigation', () => ({ replaceState: vi.fn(), goto: vi.fn() }));
vi.mock('$app/state', () => ({ page: { state: {} } }));

const GiB = 1024 ** 3;

function fakeDeps(over: Partial<ScreenDeps> = {}): Mocked<ScreenDeps> {
	const deps = {
		sendUpload: vi.fn(async (_file: Blob, onProgress: (p: number) => void) => {
			onProgress(40);
			onProgress(100);
		}),
		createTranscription: vi.fn(async () => ({ transcription_identifier: 't-1' })),
		discardUpload: vi.fn(async () => null),
		loadPromptActions: vi.fn(async () => [{ id: 2, label: 'Résumé' }]),
		getRecording: vi.fn(async () => null as LocalRecording | null),
		getRecordingBlob: vi.fn(async (r: LocalRecording) => r.blob ?? null),
		pending: { get: vi.fn(async () => null as string | null), clear: vi.fn(async () => {}) },
		refreshStores: vi.fn(async () => {}),
		navigate: vi.fn(async () => {}),
		dropQueryKeys: vi.fn(),
		showToast: vi.fn(),
		trackEvent: vi.fn(),
		wait: vi.fn(async () => {}),
		...over
	};
	return deps as unknown as Mocked<ScreenDeps>;
}

const audioFile = (name = 'réunion.final.mp3', size?: number) => {
	const file = new File(['abc'], name, { type: 'audio/mpeg' });
	if (size !== undefined) Object.defineProperty(file, 'size', { value: size });
	return file;
};

const failing = (status: number, detail = 'Refusé') =>
	vi.fn(async () => {
		throw new ApiRequestError(detail, status, { detail });
	});

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	previewsStore.transcriptions = [];
	previewsStore.teams = [];
});

describe('upload', () => {
	it('refuses a 2.5 GiB file without sending anything', async () => {
		const deps = fakeDeps();
		const screen = new NewTranscriptScreen(deps);
		expect(await screen.pickFile(audioFile('long.wav', 2.5 * GiB))).toBe(false);
		expect(deps.sendUpload).not.toHaveBeenCalled();
		expect(deps.showToast).toHaveBeenCalledWith(
			'Le fichier est trop volumineux (2.50 Go). La taille maximale autorisée est de 2 Go.',
			'error'
		);
		expect(screen.file).toBeNull();
	});

	it('uploads with progress, names the transcript after the file and forgets a draft', async () => {
		const deps = fakeDeps();
		const screen = new NewTranscriptScreen(deps);
		await screen.start(new URL('http://app.test/new?upload_id=abc'));
		expect(screen.draftId).toBe('abc');
		const seen: number[] = [];
		deps.sendUpload.mockImplementationOnce(async (_file, onProgress) => {
			expect(screen.uploading).toBe(true);
			onProgress(25);
			seen.push(screen.progress);
		});
		expect(await screen.pickFile(audioFile())).toBe(true);
		expect(seen).toEqual([25]);
		expect(deps.dropQueryKeys).toHaveBeenCalledWith('upload_id');
		expect([screen.draftId, screen.title, screen.progress, screen.ready]).toEqual([
			null,
			'réunion.final',
			100,
			true
		]);
	});

	it('shows the failure, forgets the file and returns to the picker', async () => {
		const deps = fakeDeps({
			sendUpload: vi.fn(async () => {
				throw new Error('Format non pris en charge');
			})
		});
		const screen = new NewTranscriptScreen(deps);
		expect(await screen.pickFile(audioFile())).toBe(false);
		expect([screen.file, screen.progress, screen.uploading, screen.ready]).toEqual([
			null,
			0,
			false,
			false
		]);
		expect(deps.showToast).toHaveBeenCalledWith('Format non pris en charge', 'error');
	});
});

describe('create', () => {
	it('sends the whole body, refreshes, resets and opens the new transcript', async () => {
		const deps = fakeDeps();
		const screen = new NewTranscriptScreen(deps);
		previewsStore.transcriptions = [{ identifier: 'a', order: 'a3' }];
		await screen.pickFile(audioFile());
		Object.assign(screen, {
			title: '  Point  ',
			actionId: '2',
			noisyAudio: true,
			context: 'Atlas'
		});
		await screen.launch();
		expect(deps.trackEvent).toHaveBeenCalledWith('Clicked Transcribe');
		expect(deps.createTranscription).toHaveBeenCalledWith({
			context: 'Atlas',
			events: [],
			team_id: null,
			file_name: 'réunion.final.mp3',
			upload_id: null,
			folder_id: null,
			num_spks: null,
			auto_action_id: 2,
			disable_vad: true,
			title: 'Point',
			order: 'a4'
		});
		expect(deps.refreshStores).toHaveBeenCalledTimes(1);
		expect(deps.wait).toHaveBeenCalledWith(200);
		expect(deps.navigate).toHaveBeenCalledWith('/t/t-1');
		expect(screen.file).toBeNull();
		screen.leave();
		expect(deps.discardUpload).not.toHaveBeenCalled();
	});

	it('says "Aucun fichier téléchargé" when nothing is ready', async () => {
		const deps = fakeDeps();
		await new NewTranscriptScreen(deps).launch();
		expect(deps.showToast).toHaveBeenCalledWith('Aucun fichier téléchargé', 'error');
		expect(deps.createTranscription).not.toHaveBeenCalled();
	});

	it.each([
		['445 opens the notice and keeps the file', 445, false, true, false, null],
		['445 keeps a draft too', 445, true, true, false, null],
		['404 on a draft resets it, cleans the address and says why', 404, true, false, true, 'x'],
		['400 on a draft resets it', 400, true, false, true, 'x'],
		['another status keeps a draft and says why', 500, true, true, false, 'x'],
		['a 500 keeps the file, title and options and says why', 500, false, true, false, 'x'],
		['a 402 keeps the file too', 402, false, true, false, 'x']
	])('%s', async (_name, status, withDraft, kept, addressCleaned, toast) => {
		const deps = fakeDeps({ createTranscription: failing(status, 'Service saturé') });
		const screen = new NewTranscriptScreen(deps);
		if (withDraft) await screen.start(new URL('http://app.test/new?upload_id=abc'));
		else await screen.pickFile(audioFile());
		screen.title = 'Comité';
		screen.noisyAudio = true;
		deps.dropQueryKeys.mockClear();
		await screen.launch();
		expect(screen.submitting).toBe(false);
		expect(screen.ready).toBe(kept);
		if (kept) expect([screen.title, screen.noisyAudio]).toEqual(['Comité', true]);
		expect(screen.noticeOpen).toBe(status === 445);
		if (status === 445) expect(screen.noticeMessage).toBe('Service saturé');
		expect(deps.dropQueryKeys.mock.calls.length > 0).toBe(addressCleaned);
		expect(deps.showToast.mock.calls).toEqual(toast ? [['Service saturé', 'error']] : []);
		expect(deps.navigate).not.toHaveBeenCalled();
	});

	it('keeps the form after a failure without a message and sends again on retry', async () => {
		const deps = fakeDeps({
			createTranscription: vi
				.fn()
				.mockRejectedValueOnce(new Error(''))
				.mockResolvedValueOnce({ transcription_identifier: 't-2' })
		});
		const screen = new NewTranscriptScreen(deps);
		await screen.pickFile(audioFile());
		await screen.launch();
		expect(deps.showToast).toHaveBeenCalledWith(
			'Erreur lors de la création de la transcription',
			'error'
		);
		await screen.launch();
		expect(deps.navigate).toHaveBeenCalledWith('/t/t-2');
	});
});

describe('import of a local recording', () => {
	const recording: LocalRecording = {
		id: 'rec-1',
		name: 'Point budget',
		duration: 70,
		createdAt: Date.UTC(2026, 2, 1, 10),
		waveform: [],
		notes: [
			{ id: 'n1', timestamp: 1.5, text: 'Début', createdAt: Date.UTC(2026, 2, 1, 10, 0, 1) },
			{ id: 'n2', timestamp: 62, text: 'Décision', createdAt: Date.UTC(2026, 2, 1, 10, 1, 2) }
		],
		flags: [{ id: 'f1', timestamp: 5, label: 'Repère 1' }],
		mimeType: 'audio/mp4',
		blob: new Blob(['audio'], { type: 'audio/mp4' })
	};

	it('uploads the hand-off recording and creates with its notes as context and events', async () => {
		const deps = fakeDeps({ getRecording: vi.fn(async () => recording) });
		vi.mocked(deps.pending.get).mockResolvedValue('rec-1');
		const screen = new NewTranscriptScreen(deps);
		await screen.start(new URL('http://app.test/new'));
		const uploaded = deps.sendUpload.mock.calls[0][0] as File;
		expect([uploaded.name, uploaded.type]).toEqual(['Point budget.mp4', 'audio/mp4']);
		expect(deps.pending.clear).toHaveBeenCalled();
		const body = deps.createTranscription.mock.calls[0]![0] as unknown as Record<string, unknown>;
		expect(body.context).toBe('00:01.5 - Début\n01:02.0 - Décision');
		expect(body.title).toBe('Point budget');
		expect(body.file_name).toBe('Point budget.mp4');
		expect(
			(body.events as Array<{ type: string; timestamp: number }>).map((e) => e.timestamp)
		).toEqual([1.5, 5, 62]);
		expect(deps.navigate).toHaveBeenCalledWith('/t/t-1');
		expect(deps.trackEvent).not.toHaveBeenCalled();
	});

	it('sends a recording once however often it is pressed while it is read, and marks it sent', async () => {
		let read: (found: LocalRecording) => void = () => {};
		const deps = fakeDeps({
			getRecording: vi.fn(() => new Promise<LocalRecording>((resolve) => (read = resolve)))
		});
		const screen = new NewTranscriptScreen(deps);
		const first = screen.importRecording('rec-1');
		expect(screen.importing).toBe(true);
		expect(await screen.importRecording('rec-1')).toBe(false);
		read(recording);
		expect(await first).toBe(true);
		expect(deps.getRecording).toHaveBeenCalledTimes(1);
		expect(deps.createTranscription).toHaveBeenCalledTimes(1);
		expect(screen.importing).toBe(false);
		expect(sentRecordings.has('rec-1')).toBe(true);
	});

	it('keeps a context the user already typed', async () => {
		const deps = fakeDeps({ createTranscription: failing(445) });
		const screen = new NewTranscriptScreen(deps);
		screen.context = 'Mon contexte';
		await screen.importRecording(recording, []);
		expect(screen.context).toBe('Mon contexte');
	});

	it.each([
		['unknown recording', null, "Impossible de charger l'enregistrement local"],
		[
			'recording without audio',
			{ ...recording, blob: undefined },
			"Impossible de charger l'enregistrement local"
		]
	])('%s', async (_name, found, toast) => {
		const deps = fakeDeps({ getRecording: vi.fn(async () => found) });
		const screen = new NewTranscriptScreen(deps);
		await screen.start(new URL('http://app.test/dashboard?pendingRecordingId=rec-1'));
		expect(deps.getRecording).toHaveBeenCalledWith('rec-1');
		expect(deps.dropQueryKeys).toHaveBeenCalledWith('pendingRecordingId');
		expect(deps.showToast).toHaveBeenCalledWith(toast, 'error');
		expect(deps.sendUpload).not.toHaveBeenCalled();
	});

	it('reports a failing read as unusable', async () => {
		const deps = fakeDeps({
			getRecording: vi.fn(async () => {
				throw new Error('index');
			})
		});
		await new NewTranscriptScreen(deps).importRecording('rec-1');
		expect(deps.showToast).toHaveBeenCalledWith(
			"Impossible d'utiliser cet enregistrement",
			'error'
		);
	});

	it('does not create after a failed upload', async () => {
		const deps = fakeDeps({
			sendUpload: vi.fn(async () => {
				throw new Error('Network error');
			})
		});
		await new NewTranscriptScreen(deps).importRecording(recording);
		expect(deps.showToast.mock.calls).toEqual([['Network error', 'error']]);
		expect(deps.createTranscription).not.toHaveBeenCalled();
	});
});

describe('leaving', () => {
	it.each([
		['an unused upload is discarded', true, false, ['réunion.final.mp3']],
		['a removed file is not', false, true, []],
		['nothing uploaded, nothing discarded', false, false, []]
	])('%s', async (_name, upload, remove, discarded) => {
		const deps = fakeDeps();
		const screen = new NewTranscriptScreen(deps);
		if (upload || remove) await screen.pickFile(audioFile());
		if (remove) screen.removeFile();
		screen.leave();
		expect(deps.discardUpload.mock.calls.map((c) => c[0])).toEqual(discarded);
	});

	it('discards an upload that ends after the screen was left', async () => {
		let finish = () => {};
		const deps = fakeDeps({
			sendUpload: vi.fn(() => new Promise<void>((resolve) => (finish = resolve)))
		});
		const screen = new NewTranscriptScreen(deps);
		const uploading = screen.pickFile(audioFile());
		screen.leave();
		expect(deps.discardUpload).not.toHaveBeenCalled();
		finish();
		await uploading;
		expect(deps.discardUpload).toHaveBeenCalledWith('réunion.final.mp3');
	});

	it('takes the tab from the address when it is one of the three', () => {
		const screen = new NewTranscriptScreen(fakeDeps());
		screen.followTabQuery(new URL('http://app.test/new?tab=record'));
		expect(screen.tab).toBe('record');
		screen.followTabQuery(new URL('http://app.test/new?tab=autre'));
		expect(screen.tab).toBe('record');
	});
});
