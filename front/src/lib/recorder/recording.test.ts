import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEnvironment } from '$lib/platform/environment';
import { resetHostBridge } from '$lib/platform/host';
import { base64ToBlob, blobBytes, blobToBase64 } from './bridge';
import { ClockTimer } from './clock';
import { toTranscriptionEvents } from './events';
import { downloadFileName, formatClock, formatDate, sanitizeFileName } from './format';
import { localRecordings, mobileExtension } from './localRecordings';
import { setMobileRecordingShell, type MobileRecordingShell } from './mobile';
import { pendingRecording } from './pending';
import type { LocalRecording } from './types';

/** A desktop host holding the index text and the recording files in memory. */
function fakeHost(initialIndex: string | null = null) {
	const state = {
		index: initialIndex,
		files: new Map<string, string>(),
		writes: [] as string[],
		aside: new Map<string, string>(),
		deleteFails: false
	};
	const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
		switch (name) {
			case 'read_recordings_index':
				return state.index ?? '[]';
			case 'write_recordings_index':
				state.index = String(args.data);
				state.writes.push(state.index);
				return null;
			case 'set_aside_recordings_index': {
				if (state.index === null) return null;
				const name = `recordings.unreadable-2026-12-15-120000-${state.aside.size + 1}.json`;
				state.aside.set(name, state.index);
				state.index = null;
				return name;
			}
			case 'recording_file_url': {
				const path = String(args.filePath);
				if (!state.files.has(path)) throw `Failed to read ${path}: not found`;
				return `/recording-files/token${path}`;
			}
			case 'delete_recording_file':
				if (state.deleteFails) throw 'Invalid file path';
				state.files.delete(String(args.filePath));
				return null;
			default:
				throw `unknown command ${name}`;
		}
	});
	window.__NORVANE_HOST__ = { invoke, listen: vi.fn(), emit: vi.fn() };
	resetEnvironment();
	resetHostBridge();
	return { state, invoke };
}

const entry = (id: string, createdAt: number, extra: Partial<LocalRecording> = {}) => ({
	id,
	name: `R ${id}`,
	duration: 1,
	createdAt,
	waveform: [],
	notes: [],
	flags: [],
	mimeType: 'audio/mp4',
	filePath: `/rec/${id}.m4a`,
	...extra
});

const text = async (blob: Blob) => new TextDecoder().decode(await blobBytes(blob));

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	delete window.__NORVANE_HOST__;
	setMobileRecordingShell(null);
	resetEnvironment();
	resetHostBridge();
	vi.restoreAllMocks();
	sessionStorage.clear();
});

describe('desktop recordings index', () => {
	const toasts = () =>
		[...document.querySelectorAll('[data-toast-kind]')].map((card) =>
			(card.textContent ?? '').replace(/×$/, '')
		);

	afterEach(() => document.getElementById('norvane-toasts')?.remove());

	it.each([
		['a JSON object', '{"id":"x"}'],
		['text that is not JSON', 'not json ['],
		['JSON null', 'null'],
		['an index cut off by a failed write', '[{"id":"a","name":"R a","dura']
	])(
		'keeps %s aside, tells the user, and the next save writes only the new entry',
		async (_, text) => {
			const { state } = fakeHost(text);
			expect(await localRecordings.list()).toEqual([]);
			expect([...state.aside.values()]).toEqual([text]);
			expect(toasts()).toEqual([
				'La liste des enregistrements était illisible. Elle a été conservée à part sous le nom « recordings.unreadable-2026-12-15-120000-1.json » et une nouvelle liste commence.'
			]);
			const saved = await localRecordings.save({
				name: 'Nouveau',
				duration: 3.2,
				mimeType: 'audio/mp4',
				filePath: '/rec/n.m4a'
			});
			const written = JSON.parse(state.writes.at(-1)!);
			expect(written).toHaveLength(1);
			expect(Object.keys(written[0]).sort()).toEqual(
				[
					'createdAt',
					'duration',
					'filePath',
					'flags',
					'id',
					'mimeType',
					'name',
					'notes',
					'waveform'
				].sort()
			);
			expect(written[0]).toMatchObject({ id: saved.id, name: 'Nouveau', filePath: '/rec/n.m4a' });
			expect([...state.aside.values()]).toEqual([text]);
		}
	);

	it('reads an empty index file as an empty list without setting it aside', async () => {
		const { state } = fakeHost('');
		expect(await localRecordings.list()).toEqual([]);
		expect(state.aside.size).toBe(0);
		expect(toasts()).toEqual([]);
	});

	it('never writes over an index it could not read nor set aside', async () => {
		const { state, invoke } = fakeHost(JSON.stringify([entry('a', 1)]));
		invoke.mockImplementation(async (name: string) => {
			if (name === 'read_recordings_index') throw 'Failed to read recordings index: denied';
			if (name === 'set_aside_recordings_index') throw 'Failed to set the recordings index aside';
			if (name === 'write_recordings_index') state.writes.push('written');
			return null;
		});
		expect(await localRecordings.list()).toEqual([]);
		await expect(localRecordings.save({ name: 'x', duration: 1 })).rejects.toThrow(
			'La liste des enregistrements est illisible'
		);
		await expect(localRecordings.remove('a')).rejects.toThrow();
		await expect(localRecordings.rename('a', 'b')).rejects.toThrow();
		expect(state.writes).toEqual([]);
		expect(toasts()).toEqual([
			'La liste des enregistrements est illisible et n’a pas pu être mise de côté : elle ne sera pas modifiée.'
		]);
	});

	it('replaces an entry saved again under its id and moves it first', async () => {
		const { state } = fakeHost(JSON.stringify([entry('a', 300), entry('b', 200), entry('c', 100)]));
		await localRecordings.save({ id: 'c', name: 'C again', duration: 2 });
		const written = JSON.parse(state.writes.at(-1)!) as LocalRecording[];
		expect(written.map((r) => r.id)).toEqual(['c', 'a', 'b']);
		expect(written[0]).toMatchObject({ name: 'C again', mimeType: 'audio/wav' });
		expect((await localRecordings.list()).map((r) => r.id)).toEqual(['c', 'a', 'b']);
	});

	it('lists newest first whatever the stored order', async () => {
		fakeHost(JSON.stringify([entry('old', 1), entry('new', 3), entry('mid', 2)]));
		expect((await localRecordings.list()).map((r) => r.id)).toEqual(['new', 'mid', 'old']);
	});

	it('rewrites the index unchanged when removing an unknown id', async () => {
		const entries = [entry('a', 2), entry('b', 1)];
		const { state, invoke } = fakeHost(JSON.stringify(entries));
		await localRecordings.remove('missing');
		expect(JSON.parse(state.writes.at(-1)!)).toEqual(entries);
		expect(invoke).not.toHaveBeenCalledWith('delete_recording_file', expect.anything());
	});

	it('removes the entry even when the host cannot delete its file', async () => {
		const { state } = fakeHost(JSON.stringify([entry('a', 2), entry('b', 1)]));
		state.deleteFails = true;
		await localRecordings.remove('a');
		expect((JSON.parse(state.index!) as LocalRecording[]).map((r) => r.id)).toEqual(['b']);
	});

	it('streams the file on get, fetches it whole only for an upload, and returns the entry alone when it cannot be read', async () => {
		const { state, invoke } = fakeHost(
			JSON.stringify([entry('a', 2), entry('b', 1, { mimeType: '' }), entry('c', 0)])
		);
		state.files.set('/rec/a.m4a', 'AAC!');
		state.files.set('/rec/b.m4a', 'WAV!');
		const fetched: string[] = [];
		vi.stubGlobal(
			'fetch',
			vi.fn(async (url: string) => {
				fetched.push(url);
				const path = url.replace('/recording-files/token', '');
				const data = state.files.get(path);
				return data === undefined
					? new Response('Not Found', { status: 404 })
					: new Response(data, { headers: { 'Content-Type': 'audio/mp4' } });
			})
		);
		const a = await localRecordings.get('a');
		expect(a).toMatchObject({ id: 'a', audioUrl: '/recording-files/token/rec/a.m4a' });
		expect(a?.blob).toBeUndefined();
		expect(fetched).toEqual([]); // playing streams: nothing is read ahead
		expect(invoke).not.toHaveBeenCalledWith('read_recording_file', expect.anything());

		const audio = await localRecordings.getRecordingBlob(a!);
		expect(audio?.type).toBe('audio/mp4');
		expect(await text(audio!)).toBe('AAC!');
		expect(await text((await localRecordings.getRecordingBlob({ id: 'b' }))!)).toBe('WAV!');

		const c = await localRecordings.get('c');
		expect(c).toMatchObject({ id: 'c' });
		expect(c?.audioUrl).toBeUndefined();
		expect(await localRecordings.get('zzz')).toBeNull();
		expect(await localRecordings.getRecordingBlob({ name: 'no id' })).toBeNull();
		// Gone between listing and upload: no audio rather than an error page.
		state.files.delete('/rec/a.m4a');
		expect(await localRecordings.getRecordingBlob(a!)).toBeNull();
		// The streamed address is never written into the index.
		await localRecordings.rename('a', 'A');
		expect(state.index).not.toContain('recording-files');
		vi.unstubAllGlobals();
	});

	it('renames in the index and answers null for an unknown id', async () => {
		const { state } = fakeHost(JSON.stringify([entry('a', 2)]));
		expect(await localRecordings.rename('a', 'Budget')).toMatchObject({ id: 'a', name: 'Budget' });
		expect(JSON.parse(state.index!)[0].name).toBe('Budget');
		expect(await localRecordings.rename('zzz', 'X')).toBeNull();
	});

	it('lets index write failures reach the caller', async () => {
		const { invoke } = fakeHost();
		invoke.mockImplementation(async (name: string) => {
			if (name === 'write_recordings_index') throw 'Failed to write recordings index: full';
			return '[]';
		});
		await expect(localRecordings.save({ name: 'x', duration: 1 })).rejects.toBe(
			'Failed to write recordings index: full'
		);
	});
});

describe('mobile shell recordings', () => {
	function fakeShell() {
		const files = new Map<string, string>();
		const shell = {
			platform: 'android',
			files: {
				mkdir: vi.fn(async () => {
					throw new Error('exists');
				}),
				readFile: async (path: string) => {
					if (!files.has(path)) throw new Error('missing');
					return files.get(path)!;
				},
				writeFile: async (path: string, data: string) => void files.set(path, data),
				readText: async (path: string) => {
					if (!files.has(path)) throw new Error('missing');
					return files.get(path)!;
				},
				writeText: async (path: string, text: string) => void files.set(path, text),
				deleteFile: async (path: string) => void files.delete(path),
				deleteNative: async () => {},
				webViewUrl: (path: string) => path
			}
		} as unknown as MobileRecordingShell;
		setMobileRecordingShell(shell);
		return files;
	}

	it('stores the audio beside the index and reads it back', async () => {
		const { setMobileShell, absentMobileShell } = await import('$lib/platform/environment');
		setMobileShell({ ...absentMobileShell, isNativePlatform: () => true });
		try {
			const files = fakeShell();
			expect(await localRecordings.list()).toEqual([]);
			const blob = new Blob(['voice'], { type: 'audio/aac' });
			const saved = await localRecordings.save({ name: 'Memo', duration: 2, blob });
			expect(saved.filePath).toBe(`norvane_recordings/${saved.id}.aac`);
			expect(files.get(saved.filePath!)).toBe(btoa('voice'));
			const index = JSON.parse(files.get('norvane_recordings/recordings-index.json')!);
			expect(index).toHaveLength(1);
			expect(index[0].blob).toBeUndefined();
			const read = await localRecordings.get(saved.id);
			expect(await text(read!.blob!)).toBe('voice');
			await localRecordings.remove(saved.id);
			expect(files.has(saved.filePath!)).toBe(false);
			expect(await localRecordings.list()).toEqual([]);
		} finally {
			setMobileShell(absentMobileShell);
		}
	});

	it.each([
		['audio/mpeg; mp3', 'mp3'],
		['audio/aac', 'aac'],
		['audio/mp4', 'mp4'],
		['audio/x-wav', 'wav'],
		['audio/webm;codecs=opus', 'webm'],
		['audio/ogg', 'webm']
	])('names a file of type %s with the extension %s', (type, extension) => {
		expect(mobileExtension(type)).toBe(extension);
	});
});

describe('formatting', () => {
	it.each([
		['Réunion: budget/2025?', 'Réunion- budget-2025-'],
		['a\\b', 'a-b'],
		['x<>|"*y', 'x-y'],
		['plain name', 'plain name']
	])('sanitises %s as %s', (name, expected) => {
		expect(sanitizeFileName(name)).toBe(expected);
	});

	it.each([
		[125.37, '02:05.3'],
		[0, '00:00.0'],
		[59.99, '00:59.9'],
		[10.4, '00:10.4'],
		[6000, '100:00.0'],
		[Number.NaN, '00:00.0']
	])('shows %s s as %s', (seconds, text) => {
		expect(formatClock(seconds)).toBe(text);
	});

	it.each([
		['enregistrement.m4a', 'audio/mp4', 'enregistrement.m4a'],
		['Memo.M4A', 'audio/mp4', 'Memo.M4A'],
		['Memo', 'audio/webm;codecs=opus', 'Memo.webm'],
		['Memo', 'audio/mpeg', 'Memo.mp3'],
		['Memo', 'audio/ogg', 'Memo.ogg'],
		['Memo', 'audio/wav', 'Memo.wav'],
		['Memo', 'audio/aac', 'Memo.aac'],
		['Memo', 'audio/flac', 'Memo.webm'],
		['', 'audio/mp4', 'enregistrement.m4a'],
		['a/b', 'audio/mp4', 'a-b.m4a']
	])('downloads %s of type %s as %s', (name, type, fileName) => {
		expect(downloadFileName(name, type)).toBe(fileName);
	});

	it('writes dates the French way', () => {
		const text = formatDate(new Date(2025, 2, 7, 9, 5).getTime());
		expect(text).toMatch(/7 mars 2025/);
		expect(text).toMatch(/09:05/);
	});
});

describe('transcription events', () => {
	it('orders notes and markers by time, notes first at equal times', () => {
		const createdAt = Date.UTC(2025, 0, 2, 3, 4, 5);
		const events = toTranscriptionEvents({
			createdAt,
			notes: [
				{ id: 'n1', timestamp: 12.0, text: 'late', createdAt: Date.UTC(2025, 0, 2, 3, 5) },
				{ id: 'n2', timestamp: 3.5, text: 'early', createdAt: Date.UTC(2025, 0, 2, 3, 4) },
				{ id: 'n3', timestamp: 5.0, text: 'tie', createdAt: Date.UTC(2025, 0, 2, 3, 4) }
			],
			flags: [{ id: 'f1', timestamp: 5.0, label: 'Repère 1' }]
		});
		expect(events.map((e) => [e.type, e.timestamp, e.content])).toEqual([
			['note', 3.5, 'early'],
			['note', 5, 'tie'],
			['flag', 5, 'Repère 1'],
			['note', 12, 'late']
		]);
		expect(events[2].created_at).toBe('2025-01-02T03:04:05.000Z');
		expect(events[0].created_at).toBe('2025-01-02T03:04:00.000Z');
	});

	it('turns a timestamp that is not a number into 0 and a missing date into now', () => {
		const [event] = toTranscriptionEvents({
			createdAt: Number.NaN,
			notes: [],
			flags: [{ id: 'f', timestamp: 'x' as unknown as number, label: 'Repère 1' }]
		});
		expect(event.timestamp).toBe(0);
		expect(Math.abs(Date.parse(event.created_at) - Date.now())).toBeLessThan(5000);
	});
});

describe('clock', () => {
	it('continues from the kept value after a pause', () => {
		vi.useFakeTimers();
		try {
			let now = 1_000_000;
			let shown = -1;
			const clock = new ClockTimer(
				(s) => (shown = s),
				() => now
			);
			clock.start(0);
			now += 10_400;
			vi.advanceTimersByTime(100);
			expect(clock.pause()).toBeCloseTo(10.4);
			now += 5_000;
			vi.advanceTimersByTime(1000);
			expect(shown).toBeCloseTo(10.4);
			clock.start(shown);
			now += 1_000;
			vi.advanceTimersByTime(100);
			expect(shown).toBeCloseTo(11.4);
			clock.stop();
			expect(clock.pause()).toBeNull();
		} finally {
			vi.useRealTimers();
		}
	});
});

describe('helpers', () => {
	it('turns Base64 into audio of the given type, WAV by default', async () => {
		const bytes = new Uint8Array([0, 1, 2, 250, 255]);
		const base64 = await blobToBase64(new Blob([bytes]));
		expect(base64).toBe('AAEC+v8=');
		const blob = base64ToBlob(base64);
		expect(blob.type).toBe('audio/wav');
		expect(new Uint8Array(await blobBytes(blob))).toEqual(bytes);
		expect(base64ToBlob(base64, 'audio/mp4').type).toBe('audio/mp4');
	});

	it('keeps the pending hand-off for this session only', async () => {
		expect(await pendingRecording.get()).toBeNull();
		await pendingRecording.set('abc');
		expect(sessionStorage.getItem('pending-recording-id')).toBe('abc');
		expect(localStorage.getItem('pending-recording-id')).toBeNull();
		expect(await pendingRecording.get()).toBe('abc');
		await pendingRecording.clear();
		expect(await pendingRecording.get()).toBeNull();
	});
});
