// Service origins and analytics settings. Compiled in through Vite variables;
// the development defaults point at the local stand-in service. A page may be
// given `window.__NORVANE_SETTINGS__` before the app loads (the end-to-end
// harness does this to point a built front end at a stand-in on a free port).

export interface RuntimeSettings {
	apiBaseUrl?: string;
	realtimeBaseUrl?: string;
	websiteBaseUrl?: string;
	/** Tests and benchmarks: the transcript page publishes its player state as `__NORVANE_PLAYBACK__`. */
	exposePlayback?: boolean;
}

declare global {
	interface Window {
		__NORVANE_SETTINGS__?: RuntimeSettings;
		__NORVANE_PLAYBACK__?: unknown;
	}
}

const env = import.meta.env;

function runtimeOverride(): RuntimeSettings {
	if (typeof window === 'undefined') return {};
	const value = window.__NORVANE_SETTINGS__;
	return value && typeof value === 'object' ? value : {};
}

function stripTrailingSlash(value: string): string {
	return value.replace(/\/+$/, '');
}

function pick(runtime: string | undefined, compiled: string | undefined, fallback: string): string {
	if (typeof runtime === 'string' && runtime.trim() !== '') return runtime.trim();
	if (typeof compiled === 'string' && compiled.trim() !== '') return compiled.trim();
	return fallback;
}

const runtime = runtimeOverride();

export const apiBaseUrl = stripTrailingSlash(
	pick(runtime.apiBaseUrl, env.VITE_API_BASE_URL, 'http://localhost:8787')
);
export const realtimeBaseUrl = stripTrailingSlash(
	pick(runtime.realtimeBaseUrl, env.VITE_REALTIME_BASE_URL, 'ws://localhost:8787')
);
export const websiteBaseUrl = stripTrailingSlash(
	pick(runtime.websiteBaseUrl, env.VITE_WEBSITE_BASE_URL, 'https://www.norvane.com')
);

/** Product analytics: off unless a public key is configured. */
export const analyticsSettings = {
	key: (env.VITE_ANALYTICS_KEY ?? '').trim(),
	host: (env.VITE_ANALYTICS_HOST ?? '').trim(),
	adTagId: (env.VITE_AD_TAG_ID ?? '').trim()
};
