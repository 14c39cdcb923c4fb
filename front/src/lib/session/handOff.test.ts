// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createHandOff, markWindowLoaded, WINDOW_LOADED_KEY } from './handOff';

const at = (href: string) => new URL(href, 'http://localhost:14273');

describe('session token hand-off', () => {
	it('is taken only from the first document, at the address it was loaded with', () => {
		const first = createHandOff(at('/t/abc?authToken=T&vue=1#haut'), true);
		expect(first.tokenFor(at('/t/abc?authToken=T&vue=1'))).toBe('T');
		// Followed later inside the page (a link, a deep link): not the window's own address.
		expect(first.tokenFor(at('/t/other?authToken=T&vue=1'))).toBeNull();
		expect(first.tokenFor(at('/t/abc?authToken=X&vue=1'))).toBeNull();
		// A reload of the window, whatever its address.
		const reloaded = createHandOff(at('/nowhere?authToken=X'), false);
		expect(reloaded.tokenFor(at('/nowhere?authToken=X'))).toBeNull();
	});

	it('counts only the first document of a window, and none without storage', () => {
		const area = new Map<string, string>();
		const storage = {
			getItem: (k: string) => area.get(k) ?? null,
			setItem: (k: string, v: string) => void area.set(k, v)
		} as unknown as Storage;
		expect(markWindowLoaded(() => storage)).toBe(true);
		expect(markWindowLoaded(() => storage)).toBe(false);
		expect(area.get(WINDOW_LOADED_KEY)).toBe('1');
		expect(
			markWindowLoaded(() => {
				throw new Error('storage disabled');
			})
		).toBe(false);
	});
});
