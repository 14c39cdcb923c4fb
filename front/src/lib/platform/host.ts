// Calls into the desktop host through its bridge. The invoke function is looked
// up once and kept; outside the desktop host every call fails.
import { isDesktopHost, type HostBridge } from './environment';

let bridge: HostBridge | null = null;

function loadBridge(): HostBridge {
	if (bridge) return bridge;
	if (!isDesktopHost() || !window.__NORVANE_HOST__) {
		throw new Error('Not running inside the desktop host');
	}
	bridge = window.__NORVANE_HOST__;
	return bridge;
}

export async function invokeHost<T = unknown>(
	name: string,
	args: Record<string, unknown> = {}
): Promise<T> {
	return (await loadBridge().invoke(name, args)) as T;
}

export async function listenHost(
	event: string,
	handler: (payload: unknown) => void
): Promise<() => void> {
	return loadBridge().listen(event, handler);
}

/** For tests. */
export function resetHostBridge(): void {
	bridge = null;
}
