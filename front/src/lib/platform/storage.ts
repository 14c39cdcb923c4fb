// Key-value storage for the session token and a few preferences. Persistent
// values live in local storage (the shell's preferences store in the mobile
// shell), the others in session storage (an in-memory map in the mobile shell).
// A failing call is logged and behaves as absent: storage never throws.
import { getEnvironment, mobileShell } from '$lib/platform/environment';

export interface StorageOptions {
	persistent?: boolean;
}

const memoryArea = new Map<string, string>();

function webArea(persistent: boolean): Storage {
	return persistent ? window.localStorage : window.sessionStorage;
}

function toText(value: unknown): string {
	return value === null || value === undefined ? '' : String(value);
}

export async function storageGet(
	key: string,
	options: StorageOptions = {}
): Promise<string | null> {
	const persistent = options.persistent ?? true;
	try {
		if (getEnvironment() === 'mobile') {
			if (persistent) return await mobileShell.preferences.get(key);
			return memoryArea.get(key) ?? null;
		}
		return webArea(persistent).getItem(key);
	} catch (error) {
		console.error('Storage getItem failed:', error);
		return null;
	}
}

export async function storageSet(
	key: string,
	value: unknown,
	options: StorageOptions = {}
): Promise<void> {
	const persistent = options.persistent ?? true;
	const text = toText(value);
	try {
		if (getEnvironment() === 'mobile') {
			if (persistent) await mobileShell.preferences.set(key, text);
			else memoryArea.set(key, text);
			return;
		}
		webArea(persistent).setItem(key, text);
	} catch (error) {
		console.error('Storage setItem failed:', error);
	}
}

export async function storageRemove(key: string, options: StorageOptions = {}): Promise<void> {
	const persistent = options.persistent ?? true;
	try {
		if (getEnvironment() === 'mobile') {
			if (persistent) await mobileShell.preferences.remove(key);
			else memoryArea.delete(key);
			return;
		}
		webArea(persistent).removeItem(key);
	} catch (error) {
		console.error('Storage removeItem failed:', error);
	}
}

export async function storageClear(options: StorageOptions = {}): Promise<void> {
	const persistent = options.persistent ?? true;
	try {
		if (getEnvironment() === 'mobile') {
			if (persistent) await mobileShell.preferences.clear();
			else memoryArea.clear();
			return;
		}
		webArea(persistent).clear();
	} catch (error) {
		console.error('Storage clear failed:', error);
	}
}
