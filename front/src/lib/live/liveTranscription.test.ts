import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const toasts: Array<[string, string]> = [];
vi.mock('$lib/components/ui/toast', () => ({
	showToast: (message: string, kind = 'info') => toasts.push([message, kind])
}));

import {
	LiveTranscription,
	type LiveAudio,
	type LiveDependencies
} from './liveTranscription.svelte';

class FakeSocket {
	readyState = 0;
	binaryType = 'blob';
	sent: unknown[] = [];
	closedWith: [number?, string?] | null = null;
	onopen: (() => void) | null = null;
	onmessage: ((e: { data: unknown }) => void) | null = null;
	onerror: (() => void) | null = null;
	onclose: ((e: { code: number }) => void) | null = null;
	constructor(public url: string) {}
	send(data: unknown) {
		this.sent.push(data);
	}
	close(code?: number, reason?: string) {
		if (this.readyState === 3) return;
		this.closedWith = [code, reason];
		this.readyState = 3;
		queueMicrotask(() => this.onclose?.({ code: code ?? 1005 }));
	}
	open() {
		this.readyState = 1;
		this.onopen?.();
	}
	message(value: unknown) {
		this.onmessage?.({ data: JSON.stringify(value) });
	}
	serverClose(code: number) {
		this.readyState = 3;
		this.onclose?.({ code });
	}
}

class FakeRecorder extends EventTarget {
	state: 'inactive' | 'recording' = 'inactive';
	mimeType = 'audio/webm;codecs=opus';
	timeslice: number | undefined;
	ondataavailable: ((e: { data: Blob }) => void) | null = null;
	onerror: ((e: unknown) => void) | null = null;
	start(timeslice?: number) {
		this.state = 'recording';
		this.timeslice = timeslice;
	}
	chunk(bytes: number) {
		this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes)], { type: this.mimeType }) });
	}
	stop() {
		this.state = 'inactive';
		this.chunk(3);
		this.dispatchEvent(new Event('stop'));
	}
}

interface Call {
	path: string;
	options: { method?: string; body?: unknown; suppressErrorMessage?: boolean };
}

const flush = async () => {
	for (let i = 0; i < 20; i++) await Promise.resolve();
};

let sockets: FakeSocket[];
let recorder: FakeRecorder;
let audioStops: number;
let calls: Call[];
let clock: number;

function makeLive(overrides: Partial<LiveDependencies> = {}) {
	const request = (async (path: string, _message: string, options: Call['options'] = {}) => {
		calls.push({ path, options });
		if (path === '/api/live-transcriptions/session') {
			return {
				session_identifier: 'S1',
				remaining_live_transcription_seconds_today: 600,
				max_duration_seconds: 300,
				ws_url: 'ws://service/live/S1',
				token: 'tk',
				model: 'm1'
			};
		}
		if (path.endsWith('/finalize')) return { remaining_live_transcription_seconds_today: 588 };
		return [];
	}) as LiveDependencies['request'];
	const live = new LiveTranscription({
		isDesktop: () => true,
		hasBrowserMicrophone: () => true,
		openAudio: async (): Promise<LiveAudio> => ({
			recorder: recorder as unknown as MediaRecorder,
			mimeType: recorder.mimeType,
			stop: () => {
				audioStops += 1;
			},
			timeslice: 20
		}),
		openSocket: (url) => {
			const ws = new FakeSocket(url);
			sockets.push(ws);
			return ws as unknown as WebSocket;
		},
		request,
		refreshUsage: async () => {},
		fixDuration: async (blob) => blob,
		writeClipboard: async () => {},
		now: () => clock,
		...overrides
	});
	live.setRemaining(600);
	return live;
}

async function startLive(live: LiveTranscription) {
	const started = live.start();
	await flush();
	sockets[0].open();
	await started;
}

const finalizeCalls = () => calls.filter((c) => c.path.endsWith('/finalize'));

beforeEach(() => {
	vi.useFakeTimers();
	toasts.length = 0;
	sockets = [];
	recorder = new FakeRecorder();
	audioStops = 0;
	calls = [];
	clock = 1_000_000;
});
afterEach(() => {
	vi.useRealTimers();
});

describe('live transcription session', () => {
	it('streams, stops, and finalises once when "finished" comes within the wait', async () => {
		const live = makeLive();
		await startLive(live);
		const ws = sockets[0];
		expect(live.live).toBe(true);
		expect(live.countdown).toBe(300);
		expect(recorder.timeslice).toBe(20);
		expect(JSON.parse(ws.sent[0] as string)).toEqual({
			token: 'tk',
			model: 'm1',
			vocab: ['Norvane', 'quorvel']
		});

		recorder.chunk(10);
		recorder.chunk(0);
		ws.message({ tokens: [{ text: ' Bonjour', is_committed: false }], finished: false });
		ws.message({
			tokens: [
				{ text: ' Bonjour', is_committed: true, language: 'fr' },
				{ text: ' à', is_committed: false }
			],
			finished: false
		});
		expect(live.committed.map((t) => t.text)).toEqual([' Bonjour']);
		expect(live.provisional.map((t) => t.text)).toEqual([' à']);
		expect(ws.sent.filter((d) => d instanceof Blob)).toHaveLength(1);

		clock += 12_400;
		const stopping = live.stop();
		await flush();
		expect(ws.sent.at(-1)).toBe('');
		expect(live.stopping).toBe(true);
		await vi.advanceTimersByTimeAsync(1500);
		ws.message({ tokens: [{ text: ' à', is_committed: true }], finished: true });
		await flush();
		await vi.advanceTimersByTimeAsync(5000);
		await stopping;

		expect(ws.closedWith).toEqual([1000, 'finished']);
		expect(finalizeCalls()).toHaveLength(1);
		const form = finalizeCalls()[0].options.body as FormData;
		expect(form.get('text')).toBe('Bonjour à');
		expect(form.get('duration_seconds')).toBe('12.4');
		expect(form.get('detected_language')).toBe('fr');
		const file = form.get('audio_file') as File;
		expect(file.name).toMatch(/^live-\d+\.webm$/);
		expect(file.size).toBe(13);
		expect(live.remainingToday).toBe(588);
		expect([live.live, live.stopping, live.finalising, live.sessionId]).toEqual([
			false,
			false,
			false,
			null
		]);
		expect(audioStops).toBe(1);
	});

	it('lets the recorder drain before stopping it and cleans up an MPEG-4 recording', async () => {
		recorder.mimeType = 'audio/mp4; codecs=mp4a';
		let release: () => void = () => {};
		const given: Blob[] = [];
		const live = makeLive({
			openAudio: async () => ({
				recorder: recorder as unknown as MediaRecorder,
				mimeType: recorder.mimeType,
				stop: () => void (audioStops += 1),
				timeslice: 20,
				drain: () => new Promise<void>((resolve) => (release = resolve))
			}),
			repairMp4: async (blob) => {
				given.push(blob);
				return new Blob([new Uint8Array(4)], { type: blob.type });
			}
		});
		await startLive(live);
		const ws = sockets[0];
		recorder.chunk(10);
		clock += 5000;
		void live.stop();
		await flush();
		// Still recording and streaming while it drains.
		expect(recorder.state).toBe('recording');
		recorder.chunk(6);
		expect(ws.sent.filter((d) => d instanceof Blob)).toHaveLength(2);
		expect(ws.sent).not.toContain('');
		clock += 700;
		release();
		await flush();
		expect(recorder.state).toBe('inactive');
		expect(ws.sent.at(-1)).toBe('');
		// The wait for the service's last answer is not part of the recording.
		clock += 900;
		ws.message({ tokens: [], finished: true });
		await flush();

		expect(given.map((b) => [b.size, b.type])).toEqual([[19, 'audio/mp4; codecs=mp4a']]);
		const form = finalizeCalls()[0].options.body as FormData;
		expect(form.get('duration_seconds')).toBe('5.7');
		const file = form.get('audio_file') as File;
		expect(file.name).toMatch(/^live-\d+\.m4a$/);
		expect(file.size).toBe(4);
		expect(audioStops).toBe(1);
	});

	it('closes with "client-stop" and finalises when "finished" never comes', async () => {
		const live = makeLive();
		await startLive(live);
		void live.stop();
		await flush();
		await vi.advanceTimersByTimeAsync(3999);
		expect(finalizeCalls()).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		await flush();
		expect(sockets[0].closedWith).toEqual([1000, 'client-stop']);
		expect(finalizeCalls()).toHaveLength(1);
		expect((finalizeCalls()[0].options.body as FormData).has('detected_language')).toBe(false);
	});

	it('with no time left today shows the toast and opens nothing', async () => {
		const live = makeLive();
		live.setRemaining(-5);
		await live.start();
		expect(toasts).toEqual([
			["Vous avez atteint votre temps live disponible aujourd'hui.", 'error']
		]);
		expect(calls).toEqual([]);
		expect(sockets).toEqual([]);
		expect(live.starting).toBe(false);
	});

	it('a 4002 close while live shows the balance message and finalises', async () => {
		const live = makeLive();
		await startLive(live);
		sockets[0].serverClose(4002);
		await flush();
		expect(live.error).toBe('Solde insuffisant pour la transcription live.');
		expect(finalizeCalls()).toHaveLength(1);
		expect(live.live).toBe(false);
	});

	it('stops at the end of the countdown with the warning toast', async () => {
		const live = makeLive();
		await startLive(live);
		live.setRemaining(2);
		await vi.advanceTimersByTimeAsync(250);
		expect(live.countdown).toBe(2);
		clock += 2000;
		await vi.advanceTimersByTimeAsync(250);
		expect(toasts).toContainEqual(['Temps live quotidien atteint.', 'warning']);
		expect(sockets[0].sent.at(-1)).toBe('');
	});

	it('discards the session when the socket fails before opening', async () => {
		const live = makeLive();
		const started = live.start();
		await flush();
		sockets[0].serverClose(1006);
		await started;
		await flush();
		expect(live.error).toBe('La connexion live a été interrompue.');
		expect(finalizeCalls()).toHaveLength(1);
		const discard = finalizeCalls()[0].options;
		expect(discard.suppressErrorMessage).toBe(true);
		expect(JSON.parse(discard.body as string)).toEqual({
			text: '',
			duration_seconds: 0,
			detected_language: null
		});
		expect(audioStops).toBe(1);
		expect([live.starting, live.live, live.sessionId]).toEqual([false, false, null]);
	});

	it('leaving the screen closes the socket, whose close finalises the session', async () => {
		const live = makeLive();
		await startLive(live);
		live.destroy();
		await flush();
		expect(sockets[0].closedWith).toEqual([1000, 'client-stop']);
		expect(finalizeCalls()).toHaveLength(1);
	});

	it('copies committed and provisional words, or warns when there are none', async () => {
		const written: string[] = [];
		const live = makeLive({ writeClipboard: async (t) => void written.push(t) });
		await live.copy();
		live.committed = [{ text: ' Bonjour', is_committed: true }];
		live.provisional = [{ text: ' à', is_committed: false }];
		await live.copy();
		expect(written).toEqual(['Bonjour à']);
		expect(toasts).toEqual([
			['Aucun texte à copier.', 'warning'],
			['Texte copié.', 'success']
		]);
	});
});
