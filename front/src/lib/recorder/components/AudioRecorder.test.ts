import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { absentMobileShell, setMobileShell } from '$lib/platform/environment';
import { setMobileRecordingShell, type MobileRecordingShell } from '$lib/recorder/mobile';
import AudioRecorder from './AudioRecorder.svelte';

vi.mock('wavesurfer.js', () => ({
	default: {
		create: () => ({
			on: () => {},
			load: () => Promise.resolve(),
			loadBlob: () => Promise.resolve(),
			destroy: () => {},
			setTime: () => {},
			play: () => Promise.resolve(),
			playPause: () => Promise.resolve()
		})
	}
}));
vi.mock('$lib/api/tracking', () => ({ trackEvent: vi.fn() }));
vi.mock('$lib/platform/navigation', () => ({ navigate: vi.fn(() => Promise.resolve()) }));

import { trackEvent } from '$lib/api/tracking';

type Status = 'RECORDING' | 'PAUSED' | 'NONE';

function fakeShell(options: { permission?: boolean; audio?: string } = {}) {
	const files = new Map<string, string>();
	const state = { status: 'NONE' as Status };
	const shell: MobileRecordingShell = {
		platform: 'android',
		files: {
			mkdir: async () => {},
			readFile: async (path) => files.get(path) ?? Promise.reject(new Error('missing')),
			writeFile: async (path, data) => void files.set(path, data),
			readText: async (path) => files.get(path) ?? Promise.reject(new Error('missing')),
			writeText: async (path, text) => void files.set(path, text),
			deleteFile: async (path) => void files.delete(path),
			deleteNative: vi.fn(async () => {}),
			webViewUrl: () => 'data:audio/aac;base64,' + (options.audio ?? '')
		},
		recorder: {
			canRecord: async () => true,
			hasPermission: async () => options.permission ?? true,
			requestPermission: async () => options.permission ?? true,
			start: vi.fn(async () => void (state.status = 'RECORDING')),
			stop: async () => {
				state.status = 'NONE';
				return { path: '/native/rec.aac', msDuration: 4200, mimeType: 'audio/aac' };
			},
			pause: async () => true,
			resume: async () => true,
			status: async () => state.status
		},
		foregroundService: {
			requestPermission: async () => {},
			start: vi.fn(async () => {}),
			stop: vi.fn(async () => {})
		},
		notifications: { requestPermission: async () => {}, createChannel: vi.fn(async () => {}) },
		openAppSettings: vi.fn(async () => {}),
		shareFile: vi.fn(async () => {})
	};
	setMobileShell({ ...absentMobileShell, isNativePlatform: () => true });
	setMobileRecordingShell(shell);
	return { shell, files, state };
}

const toasts = () =>
	[...document.querySelectorAll('#norvane-toasts .toast-message')].map((e) => e.textContent);
const recorder = () => screen.getByTestId('audio-recorder');

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.mocked(trackEvent).mockClear();
});
afterEach(() => {
	cleanup();
	document.getElementById('norvane-toasts')?.remove();
	setMobileRecordingShell(null);
	setMobileShell(absentMobileShell);
	vi.restoreAllMocks();
});

describe('AudioRecorder in the mobile shell', () => {
	it('opens the blocked-microphone dialog and returns to the list when permission is refused', async () => {
		const { shell } = fakeShell({ permission: false });
		render(AudioRecorder, { autoStart: true });
		expect(await screen.findByText('Micro bloqué')).toBeInTheDocument();
		expect(toasts()).toContain('Permission micro refusée');
		await waitFor(() => expect(recorder().dataset.view).toBe('list'));
		expect(shell.recorder.start).not.toHaveBeenCalled();
		await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir les réglages' }));
		expect(shell.openAppSettings).toHaveBeenCalled();
	});

	it('records through the shell, saves its file beside the index and opens the player', async () => {
		const { shell, files } = fakeShell({ audio: btoa('voice') });
		render(AudioRecorder, { autoStart: true });
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'));
		expect(shell.recorder.start).toHaveBeenCalledWith({ directory: 'recordings' });
		expect(shell.foregroundService!.start).toHaveBeenCalledWith(
			expect.objectContaining({ id: 1, title: 'Norvane - Enregistrement' })
		);
		expect(trackEvent).toHaveBeenCalledWith('Started local recording', {
			mode: 'native',
			autoStart: true,
			mimeType: 'native'
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Flag' }));
		await fireEvent.click(screen.getByRole('button', { name: 'stop' }));
		await waitFor(() => expect(recorder().dataset.view).toBe('player'));
		expect(toasts()).toContain('Sauvegardé !');
		const index = JSON.parse(files.get('norvane_recordings/recordings-index.json')!);
		expect(index).toEqual([
			expect.objectContaining({
				name: 'Enregistrement 1',
				duration: 4.2,
				mimeType: 'audio/aac',
				flags: [expect.objectContaining({ label: 'Repère 1' })]
			})
		]);
		expect(files.get(index[0].filePath)).toBe(btoa('voice'));
		expect(shell.files.deleteNative).toHaveBeenCalledWith('/native/rec.aac');
		await waitFor(() => expect(shell.foregroundService!.stop).toHaveBeenCalled());
		expect(trackEvent).toHaveBeenCalledWith(
			'Ended local recording',
			expect.objectContaining({ mode: 'native', saved: true, flagsCount: 1, durationSeconds: 4.2 })
		);
	});

	it('refuses an empty shell file and saves nothing', async () => {
		const { files } = fakeShell({ audio: '' });
		render(AudioRecorder, { autoStart: true });
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'));
		await fireEvent.click(screen.getByRole('button', { name: 'stop' }));
		await waitFor(() =>
			expect(toasts()).toContain('Erreur sauvegarde mobile : Le fichier audio est vide (0 bytes).')
		);
		expect(files.has('norvane_recordings/recordings-index.json')).toBe(false);
	});

	it('follows system interruptions reported by the shell', async () => {
		const { state } = fakeShell();
		render(AudioRecorder, { autoStart: true });
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'));
		state.status = 'PAUSED';
		await waitFor(() => expect(recorder().dataset.status).toBe('paused'), { timeout: 2500 });
		expect(toasts()).toContain('Enregistrement mis en pause par une interruption système.');
		state.status = 'RECORDING';
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'), { timeout: 2500 });
		expect(toasts()).toContain('Enregistrement repris.');
		state.status = 'NONE';
		await waitFor(() => expect(recorder().dataset.status).toBe('idle'), { timeout: 2500 });
		expect(toasts()).toContain('Enregistrement interrompu par le système.');
	});
});

/** The desktop host: the recorder's commands, the index and one recovery report. */
function fakeDesktop(report: unknown) {
	const state = { index: '[]', notes: [] as string[], status: 'NONE' as Status };
	const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
		switch (name) {
			case 'can_record':
				return true;
			case 'take_recovered_recordings': {
				const first = report;
				report = { recordings: [], set_aside: [] };
				return first;
			}
			case 'read_recordings_index':
				return state.index;
			case 'write_recordings_index':
				state.index = String(args.data);
				return null;
			case 'recording_file_url':
				return '/recording-files/token/x.m4a';
			case 'start_recording':
				state.status = 'RECORDING';
				return null;
			case 'get_recording_status':
				return state.status;
			case 'stop_recording':
				state.status = 'NONE';
				return { file_path: '/rec/18a.m4a', ms_duration: 69_120, mime_type: 'audio/mp4' };
			case 'write_recording_notes':
				if (state.status === 'NONE') throw 'No recording in progress';
				state.notes.push(String(args.data));
				return null;
			default:
				throw `unknown command ${name}`;
		}
	});
	const handlers = new Map<string, (record: unknown) => void>();
	const listen = vi.fn(async (event: string, handler: (record: unknown) => void) => {
		handlers.set(event, handler);
		return () => handlers.delete(event);
	});
	window.__NORVANE_HOST__ = { invoke, listen, emit: vi.fn() };
	return Object.assign(state, { handlers });
}

describe('AudioRecorder in the desktop host', () => {
	afterEach(async () => {
		delete window.__NORVANE_HOST__;
		const { resetEnvironment } = await import('$lib/platform/environment');
		const { resetHostBridge } = await import('$lib/platform/host');
		const { resetRecoveredAdoption } = await import('$lib/recorder/recovered');
		resetEnvironment();
		resetHostBridge();
		resetRecoveredAdoption();
	});

	async function setUp(report: unknown) {
		const state = fakeDesktop(report);
		const { resetEnvironment } = await import('$lib/platform/environment');
		const { resetHostBridge } = await import('$lib/platform/host');
		const { resetRecoveredAdoption } = await import('$lib/recorder/recovered');
		resetEnvironment();
		resetHostBridge();
		resetRecoveredAdoption();
		return state;
	}

	it('lists a recovered recording with its mark until it is opened', async () => {
		const startedAt = new Date(2026, 11, 15, 14, 32).getTime();
		const state = await setUp({
			recordings: [
				{
					file_path: '/data/recordings/188a.m4a',
					ms_duration: 5000,
					mime_type: 'audio/mp4',
					started_at: startedAt,
					notes: { notes: [{ id: 'n', timestamp: 1, text: 'Budget', createdAt: 1 }], flags: [] }
				}
			],
			set_aside: []
		});
		render(AudioRecorder);
		const name = await screen.findByText('Enregistrement récupéré du 15 déc. 2026 à 14h32');
		expect(screen.getByTestId('recording-recovered')).toHaveTextContent('Récupéré');
		expect(screen.getByTestId('recording-row')).toHaveTextContent('1 note');
		await fireEvent.click(name);
		await waitFor(() => expect(recorder().dataset.view).toBe('player'));
		await waitFor(() => expect(JSON.parse(state.index)[0].recovered).toBeUndefined());
		expect(JSON.parse(state.index)[0].notes).toHaveLength(1);
	});

	it('keeps the notes and markers on disk as they are typed', async () => {
		const state = await setUp({ recordings: [], set_aside: [] });
		render(AudioRecorder, { autoStart: true });
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'));
		await fireEvent.click(screen.getByRole('button', { name: 'Flag' }));
		await waitFor(() => expect(state.notes.at(-1)).toContain('Repère 1'));
		expect(JSON.parse(state.notes.at(-1)!)).toEqual({
			notes: [],
			flags: [expect.objectContaining({ label: 'Repère 1' })]
		});
		// The host says the microphone went quiet: the page says so at once.
		state.handlers.get('recording-source-lost')!({
			event: 'recording-source-lost',
			payload: { source: 'microphone', reason: 'no_audio' }
		});
		await waitFor(() =>
			expect(toasts()).toContain(
				'Le micro ne transmet plus de son. L’enregistrement continue : ce passage sera silencieux.'
			)
		);
		// The screen keeps saying so until the host says the microphone is back.
		expect(screen.getByTestId('capture-status')).toHaveTextContent(
			'Enregistrement en cours, sans le son du micro'
		);
		expect(screen.getByTestId('microphone-silent')).toHaveTextContent(
			'Le micro ne transmet plus de son'
		);
		state.handlers.get('recording-source-restored')!({
			event: 'recording-source-restored',
			payload: { source: 'microphone' }
		});
		await waitFor(() => expect(screen.queryByTestId('microphone-silent')).toBeNull());
		expect(screen.getByTestId('capture-status')).toHaveTextContent(/^Enregistrement en cours$/);
		expect(toasts()).toContain('Le micro transmet de nouveau le son.');
	});

	it('stops and saves what was written when the disk is full', async () => {
		const state = await setUp({ recordings: [], set_aside: [] });
		render(AudioRecorder, { autoStart: true });
		await waitFor(() => expect(recorder().dataset.status).toBe('recording'));
		state.handlers.get('recording-failed')!({
			event: 'recording-failed',
			payload: { reason: 'disk_full' }
		});
		await waitFor(() => expect(recorder().dataset.status).toBe('idle'));
		expect(toasts()).toContain(
			'Le disque est plein : l’enregistrement a été arrêté. Tout ce qui a été enregistré jusque-là est conservé.'
		);
		await waitFor(() => expect(JSON.parse(state.index)).toHaveLength(1));
		expect(JSON.parse(state.index)[0]).toEqual(
			expect.objectContaining({ filePath: '/rec/18a.m4a', duration: 69.12 })
		);
	});
});
