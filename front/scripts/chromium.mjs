// How Debian's Chromium is started, headless, for the browser tests, the
// benchmarks and `npm run size`.
export const CHROMIUM_PATH = process.env.NORVANE_CHROMIUM ?? '/usr/bin/chromium';

// Each launch gets a fresh temporary profile (user-data dir) from playwright-core.
export const CHROMIUM_FLAGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

// With `media`, the microphone is Chromium's fake device, granted without a
// prompt, and audio plays without a user gesture.
const MEDIA_FLAGS = [
	'--use-fake-device-for-media-stream',
	'--use-fake-ui-for-media-stream',
	'--autoplay-policy=no-user-gesture-required'
];

/** @param {{ media?: boolean }} [options] */
export function launchOptions(options = {}) {
	return {
		executablePath: CHROMIUM_PATH,
		headless: true,
		chromiumSandbox: false,
		args: options.media ? [...CHROMIUM_FLAGS, ...MEDIA_FLAGS] : CHROMIUM_FLAGS
	};
}
