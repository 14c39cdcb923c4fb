// Where the interface runs: inside the desktop host (its bridge object is on
// the window), inside a mobile native shell (its runtime says so), or in a
// plain browser. Decided once and cached.

export interface HostBridge {
	invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
	listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
	emit(event: string, payload?: unknown): Promise<void> | void;
}

declare global {
	interface Window {
		__NORVANE_HOST__?: HostBridge;
	}
}

/** What the front end needs from a mobile native shell. None ships with this
 * product, so the default adapter reports "not a native platform"; tests may
 * install a fake one with `setMobileShell`. */
export interface MobileShell {
	isNativePlatform(): boolean;
	preferences: {
		get(key: string): Promise<string | null>;
		set(key: string, value: string): Promise<void>;
		remove(key: string): Promise<void>;
		clear(): Promise<void>;
	};
	openInAppBrowser(url: string): Promise<void>;
	closeInAppBrowser(): Promise<void>;
	onAppUrlOpen(handler: (url: string) => void): Promise<() => void>;
}

const unavailable = () => Promise.reject(new Error('Mobile shell not available'));

export const absentMobileShell: MobileShell = {
	isNativePlatform: () => false,
	preferences: { get: unavailable, set: unavailable, remove: unavailable, clear: unavailable },
	openInAppBrowser: unavailable,
	closeInAppBrowser: unavailable,
	onAppUrlOpen: unavailable
};

export let mobileShell: MobileShell = absentMobileShell;

export type Environment = 'desktop' | 'mobile' | 'web';

let cached: Environment | null = null;

export function getEnvironment(): Environment {
	if (cached) return cached;
	if (typeof window !== 'undefined' && window.__NORVANE_HOST__) cached = 'desktop';
	else if (mobileShell.isNativePlatform()) cached = 'mobile';
	else cached = 'web';
	return cached;
}

export function isDesktopHost(): boolean {
	return getEnvironment() === 'desktop';
}

export function isMobileShell(): boolean {
	return getEnvironment() === 'mobile';
}

/** For tests: install a shell adapter and forget the cached environment. */
export function setMobileShell(shell: MobileShell): void {
	mobileShell = shell;
	cached = null;
}

/** For tests: forget the cached environment. */
export function resetEnvironment(): void {
	cached = null;
}
