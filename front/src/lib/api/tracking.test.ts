import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { trackClick, trackEvent } from './tracking';

let calls: Array<[string, RequestInit]>;

beforeEach(() => {
	calls = [];
	localStorage.clear();
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit) => {
			calls.push([url, init]);
			return new Response(null, { status: 204 });
		})
	);
});
afterEach(() => vi.unstubAllGlobals());

const bodies = () => calls.map(([, init]) => JSON.parse(String(init.body)));

describe('usage events', () => {
	it('posts the event with the session token, and nothing for an empty name', async () => {
		localStorage.setItem('authToken', 'tok');
		trackEvent('');
		trackEvent('export_pdf', { format: 'a4' });
		await vi.waitFor(() => expect(calls).toHaveLength(1));
		const [url, init] = calls[0];
		expect(url).toBe('http://localhost:8787/tracking/track');
		expect(init.method).toBe('POST');
		expect(init.headers).toMatchObject({
			'Content-Type': 'application/json',
			Authorization: 'Bearer tok'
		});
		expect(bodies()).toEqual([{ event_name: 'export_pdf', metadata: { format: 'a4' } }]);
	});

	it('never lets a failed send reach the caller', async () => {
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => Promise.reject(new TypeError('offline')))
		);
		expect(() => trackEvent('x')).not.toThrow();
	});

	it('trackClick sends its descriptor, and the new one after an update', async () => {
		const button = document.createElement('button');
		const action = trackClick(button, 'open_menu');
		button.click();
		action.update({ name: 'share', data: { id: 3 } });
		button.click();
		action.update({ name: 'plain' });
		button.click();
		action.destroy();
		button.click();
		await vi.waitFor(() => expect(calls).toHaveLength(3));
		expect(bodies()).toEqual([
			{ event_name: 'open_menu', metadata: null },
			{ event_name: 'share', metadata: { id: 3 } },
			{ event_name: 'plain', metadata: null }
		]);
	});
});
