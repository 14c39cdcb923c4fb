// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { chunkData, decodeChunk, nextChunk, SampleRing } from './nativeLiveStream';

const read = (ring: SampleRing, n: number) => {
	const out = new Float32Array(n);
	ring.read(out);
	return Array.from(out);
};

describe('sample ring', () => {
	it('plays written samples in order, then silence', () => {
		const ring = new SampleRing(4);
		ring.write([0.5, 0.25]);
		expect(read(ring, 3)).toEqual([0.5, 0.25, 0]);
		expect(read(ring, 2)).toEqual([0, 0]);
	});

	it('lets the writer lap the reader: older unread samples are replaced by newer ones', () => {
		const ring = new SampleRing(4);
		ring.write([1, 2, 3, 4, 5, 6]);
		// The reader still walks its own count; slots 0 and 1 now hold 5 and 6.
		expect(read(ring, 7)).toEqual([5, 6, 3, 4, 5, 6, 0]);
		expect([ring.readCount, ring.writeCount]).toEqual([6, 6]);
	});
});

describe('chunk decoding', () => {
	it('reads little-endian floats from Base64 and ignores a trailing partial sample', () => {
		const bytes = new Uint8Array(10);
		const view = new DataView(bytes.buffer);
		view.setFloat32(0, 0.5, true);
		view.setFloat32(4, -1, true);
		const base64 = btoa(String.fromCharCode(...bytes));
		expect(Array.from(decodeChunk(base64))).toEqual([0.5, -1]);
	});
});

describe('chunk events', () => {
	it.each([
		[{ event: 'live-audio-chunk', id: 1, payload: { data: 'AAAA' } }, 'AAAA'],
		[{ data: 'AAAA' }, 'AAAA'],
		[{ payload: null }, null],
		['AAAA', null],
		[null, null]
	])('%j → %j', (event, expected) => {
		expect(chunkData(event)).toBe(expected);
	});
});

describe('waiting for the next recorded chunk', () => {
	class Recorder extends EventTarget {
		state = 'recording';
		data(size: number) {
			const event = new Event('dataavailable') as Event & { data: Blob };
			event.data = new Blob([new Uint8Array(size)]);
			this.dispatchEvent(event);
		}
	}
	const settled = async (promise: Promise<void>) => {
		let done = false;
		void promise.then(() => (done = true));
		for (let i = 0; i < 5; i++) await Promise.resolve();
		return done;
	};

	it('resolves on a non-empty chunk, not on an empty one', async () => {
		const recorder = new Recorder();
		const waiting = nextChunk(recorder as unknown as MediaRecorder, 60_000);
		recorder.data(0);
		expect(await settled(waiting)).toBe(false);
		recorder.data(5);
		expect(await settled(waiting)).toBe(true);
	});

	it('resolves when the recorder stops, at the timeout, or at once when inactive', async () => {
		vi.useFakeTimers();
		try {
			const stopped = new Recorder();
			const onStop = nextChunk(stopped as unknown as MediaRecorder, 60_000);
			stopped.dispatchEvent(new Event('stop'));
			expect(await settled(onStop)).toBe(true);

			const silent = new Recorder();
			const onTimeout = nextChunk(silent as unknown as MediaRecorder, 1000);
			await vi.advanceTimersByTimeAsync(999);
			expect(await settled(onTimeout)).toBe(false);
			await vi.advanceTimersByTimeAsync(1);
			expect(await settled(onTimeout)).toBe(true);

			const idle = new Recorder();
			idle.state = 'inactive';
			expect(await settled(nextChunk(idle as unknown as MediaRecorder))).toBe(true);
		} finally {
			vi.useRealTimers();
		}
	});
});
