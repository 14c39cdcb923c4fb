import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageClear, storageGet, storageRemove, storageSet } from './storage';
import {
	absentMobileShell,
	isDesktopHost,
	resetEnvironment,
	setMobileShell,
	type MobileShell
} from './environment';
import { invokeHost, resetHostBridge } from './host';

beforeEach(() => {
	localStorage.clear();
	sessionStorage.clear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setMobileShell(absentMobileShell);
	delete window.__NORVANE_HOST__;
	resetEnvironment();
	resetHostBridge();
	vi.restoreAllMocks();
});

describe('key-value storage in the browser', () => {
	it('writes text, with null and undefined as empty text, persistent by default', async () => {
		await storageSet('a', 12);
		await storageSet('b', null);
		await storageSet('c', undefined);
		await storageSet('d', 'x', { persistent: false });
		expect([
			localStorage.getItem('a'),
			localStorage.getItem('b'),
			localStorage.getItem('c')
		]).toEqual(['12', '', '']);
		expect(sessionStorage.getItem('d')).toBe('x');
		expect(await storageGet('d')).toBeNull();
		expect(await storageGet('d', { persistent: false })).toBe('x');
		await storageRemove('a');
		await storageClear({ persistent: false });
		expect(await storageGet('a')).toBeNull();
		expect(sessionStorage.length).toBe(0);
		expect(localStorage.getItem('b')).toBe('');
	});

	it('logs a failing call and behaves as absent', async () => {
		vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
			throw new Error('denied');
		});
		vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
			throw new Error('full');
		});
		expect(await storageGet('authToken')).toBeNull();
		await expect(storageSet('k', 'v')).resolves.toBeUndefined();
		expect(vi.mocked(console.error).mock.calls.map((c) => c[0])).toEqual([
			'Storage getItem failed:',
			'Storage setItem failed:'
		]);
	});
});

describe('environments', () => {
	it('uses the shell preferences and an in-memory session area in the mobile shell', async () => {
		const prefs = new Map<string, string>();
		const shell: MobileShell = {
			...absentMobileShell,
			isNativePlatform: () => true,
			preferences: {
				get: async (k) => prefs.get(k) ?? null,
				set: async (k, v) => void prefs.set(k, v),
				remove: async (k) => void prefs.delete(k),
				clear: async () => prefs.clear()
			}
		};
		setMobileShell(shell);
		await storageSet('authToken', 'tok');
		await storageSet('tmp', 'x', { persistent: false });
		expect(prefs.get('authToken')).toBe('tok');
		expect(localStorage.length + sessionStorage.length).toBe(0);
		expect(await storageGet('tmp', { persistent: false })).toBe('x');
		expect(isDesktopHost()).toBe(false);
	});

	it('recognises the desktop host by its bridge and calls commands through it', async () => {
		const invoke = vi.fn(async (name: string) => `ok:${name}`);
		window.__NORVANE_HOST__ = { invoke, listen: vi.fn(), emit: vi.fn() };
		resetEnvironment();
		expect(isDesktopHost()).toBe(true);
		expect(await invokeHost('get_recording_status')).toBe('ok:get_recording_status');
		expect(invoke).toHaveBeenCalledWith('get_recording_status', {});
	});

	it('refuses host commands outside the desktop host', async () => {
		resetEnvironment();
		await expect(invokeHost('start_recording')).rejects.toThrow(
			'Not running inside the desktop host'
		);
	});
});
