import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenHost, resetHostBridge } from './host';

type Listener = (record: unknown) => void;

afterEach(() => {
	delete window.__NORVANE_HOST__;
	resetHostBridge();
});

describe('listenHost', () => {
	it('hands listeners the emitted payload, not the bridge event record', async () => {
		let deliver: Listener = () => {};
		window.__NORVANE_HOST__ = {
			invoke: vi.fn(),
			emit: vi.fn(),
			listen: vi.fn((_event: string, listener: Listener) => {
				deliver = listener;
				return Promise.resolve(() => {});
			})
		};
		const received: unknown[] = [];
		await listenHost('deep-link-received', (payload) => received.push(payload));

		deliver({ event: 'deep-link-received', id: 3, payload: 'norvane://new?tab=record' });
		deliver({ event: 'live-audio-chunk', id: 4, payload: { data: 'AAAA' } });
		deliver('not a record');

		expect(received).toEqual(['norvane://new?tab=record', { data: 'AAAA' }, undefined]);
	});
});
