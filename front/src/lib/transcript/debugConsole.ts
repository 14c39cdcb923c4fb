// `debug.enable()`, `debug.disable()` and `debug.status()` in the web view's
// developer console switch the transcript's debug display.
import { debugModeStore } from '$lib/stores/debugMode.svelte';

export interface DebugConsole {
	enable(): void;
	disable(): void;
	status(): boolean;
}

declare global {
	interface Window {
		debug?: DebugConsole;
	}
}

/** Publishes `window.debug`; returns what removes it. */
export function installDebugConsole(): () => void {
	const api: DebugConsole = {
		enable: () => debugModeStore.enable(),
		disable: () => debugModeStore.disable(),
		status: () => debugModeStore.isEnabled
	};
	window.debug = api;
	return () => {
		if (window.debug === api) delete window.debug;
	};
}

/** The header's debug button and dialog: on in development builds or with VITE_DEBUG_TOOLS=true. */
export const debugToolsEnabled: boolean =
	import.meta.env.DEV || import.meta.env.VITE_DEBUG_TOOLS === 'true';
