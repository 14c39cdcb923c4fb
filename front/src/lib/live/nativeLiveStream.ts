// The desktop host's live mix as a media recorder: "live-audio-chunk" events
// fill a two-second ring, a script processor plays the ring back at the audio
// graph's own pace into a media-stream destination, and a media recorder
// encodes that stream.
import { invokeHost, listenHost } from '$lib/platform/host';
import { isMp4Type } from './mp4Repair';
import { firstSupportedType, HOST_RECORDER_TYPES } from '$lib/platform/mediaTypes';

/**
 * Single-writer single-reader sample ring. Counts grow without bound and are
 * used modulo the size; the writer may lap the reader, replacing audio more
 * than the ring's length behind.
 */
export class SampleRing {
	readonly buffer: Float32Array;
	writeCount = 0;
	readCount = 0;

	constructor(size: number) {
		this.buffer = new Float32Array(Math.max(1, Math.floor(size)));
	}

	write(samples: ArrayLike<number>): void {
		const size = this.buffer.length;
		for (let i = 0; i < samples.length; i++) {
			this.buffer[this.writeCount % size] = samples[i];
			this.writeCount++;
		}
	}

	/** Fills `out` with unread samples, then silence. */
	read(out: Float32Array): void {
		const size = this.buffer.length;
		for (let i = 0; i < out.length; i++) {
			if (this.readCount < this.writeCount) {
				out[i] = this.buffer[this.readCount % size];
				this.readCount++;
			} else {
				out[i] = 0;
			}
		}
	}
}

/** Little-endian 32-bit floats from standard Base64. */
export function decodeChunk(base64: string): Float32Array {
	const binary = atob(base64);
	const count = Math.floor(binary.length / 4);
	const bytes = new Uint8Array(count * 4);
	for (let i = 0; i < bytes.length; i++) bytes[i] = binary.charCodeAt(i);
	const view = new DataView(bytes.buffer);
	const samples = new Float32Array(count);
	for (let i = 0; i < count; i++) samples[i] = view.getFloat32(i * 4, true);
	return samples;
}

/**
 * The Base64 text of a "live-audio-chunk" event. The host's bridge hands
 * listeners the event record ({event, id, payload}); a bare payload is
 * accepted too.
 */
export function chunkData(event: unknown): string | null {
	if (typeof event !== 'object' || event === null) return null;
	const record = event as { data?: unknown; payload?: unknown };
	if (typeof record.data === 'string') return record.data;
	const payload = record.payload as { data?: unknown } | null | undefined;
	return payload && typeof payload.data === 'string' ? payload.data : null;
}

export interface NativeLiveStream {
	recorder: MediaRecorder;
	mimeType: string;
	stop(): void;
	/** Resolves when the recorder may be stopped without losing audio. */
	drain(): Promise<void>;
}

interface LiveStreamInfo {
	sample_rate?: number;
	channels?: number;
}

const PROCESSOR_FRAMES = 256;
const RESUME_TIMEOUT_MS = 2000;
const DRAIN_TIMEOUT_MS = 2500;

/**
 * Waits for the recorder's next non-empty chunk (or its stop, or the timeout).
 * The desktop web view records MPEG-4 in fragments of about a second and may
 * drop the fragment in progress when stopped; stopping just after a fragment
 * came out loses only the few milliseconds since.
 */
export function nextChunk(recorder: MediaRecorder, timeoutMs = DRAIN_TIMEOUT_MS): Promise<void> {
	if (recorder.state === 'inactive') return Promise.resolve();
	return new Promise((resolve) => {
		const onData = (event: Event) => {
			const data = (event as BlobEvent).data;
			if (data && data.size > 0) finish();
		};
		const finish = () => {
			clearTimeout(timer);
			recorder.removeEventListener('dataavailable', onData);
			recorder.removeEventListener('stop', finish);
			resolve();
		};
		const timer = setTimeout(finish, timeoutMs);
		recorder.addEventListener('dataavailable', onData);
		recorder.addEventListener('stop', finish);
	});
}

export async function nativeLiveStream(includeSystemAudio = true): Promise<NativeLiveStream> {
	const info = await invokeHost<LiveStreamInfo>('start_live_stream', { includeSystemAudio });
	const sampleRate = Number(info?.sample_rate) > 0 ? Number(info!.sample_rate) : 16000;

	let context: AudioContext | null = null;
	let source: AudioBufferSourceNode | null = null;
	let processor: ScriptProcessorNode | null = null;
	let unlisten: (() => void) | null = null;
	let stopped = false;

	const stop = () => {
		if (stopped) return;
		stopped = true;
		unlisten?.();
		unlisten = null;
		invokeHost('stop_live_stream').catch((error) =>
			console.warn('stop_live_stream failed:', error)
		);
		try {
			source?.stop();
		} catch {
			// already stopped
		}
		processor?.disconnect();
		if (processor) processor.onaudioprocess = null;
		void context?.close().catch(() => {});
	};

	try {
		context = new AudioContext({ sampleRate });
		const destination = context.createMediaStreamDestination();
		const ring = new SampleRing(sampleRate * 2);

		processor = context.createScriptProcessor(PROCESSOR_FRAMES, 1, 1);
		processor.onaudioprocess = (event) => ring.read(event.outputBuffer.getChannelData(0));

		// A looping silent sample keeps the processor called.
		source = context.createBufferSource();
		source.buffer = context.createBuffer(1, 1, sampleRate);
		source.loop = true;
		source.connect(processor);
		processor.connect(destination);
		source.start();

		unlisten = await listenHost('live-audio-chunk', (event) => {
			const data = chunkData(event);
			if (!data) return;
			try {
				ring.write(decodeChunk(data));
			} catch (error) {
				console.warn('Unreadable live audio chunk:', error);
			}
		});
		if (stopped) unlisten();
		// A context the web view keeps suspended never settles its resume; do
		// not hang the start on it.
		if (context.state === 'suspended') {
			await Promise.race([
				context.resume().catch(() => {}),
				new Promise((resolve) => setTimeout(resolve, RESUME_TIMEOUT_MS))
			]);
			if ((context.state as AudioContextState) !== 'running')
				console.warn('Live audio graph is not running');
		}

		const mimeType = firstSupportedType(HOST_RECORDER_TYPES);
		const recorder = mimeType
			? new MediaRecorder(destination.stream, { mimeType })
			: new MediaRecorder(destination.stream);
		const type = recorder.mimeType || mimeType || '';
		const drain = () => (isMp4Type(type) ? nextChunk(recorder) : Promise.resolve());
		return { recorder, mimeType: type, stop, drain };
	} catch (error) {
		stop();
		throw error;
	}
}
