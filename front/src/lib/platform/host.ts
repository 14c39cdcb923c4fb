// Calls into the desktop host through its bridge. The invoke function is looked
// up once and kept; outside the desktop host every call fails.
import type { HostArgs, HostCall, HostEvent, HostEvents, HostResult } from './bridgeContract';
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

// The bridge hands listeners the whole event record {event, id, payload};
// callers only ever want what was emitted.
export async function listenHost(
	event: string,
	handler: (payload: unknown) => void
): Promise<() => void> {
	return loadBridge().listen(event, (record: unknown) => {
		const emitted =
			typeof record === 'object' && record !== null && 'payload' in record
				? (record as { payload: unknown }).payload
				: undefined;
		handler(emitted);
	});
}

/** For tests. */
export function resetHostBridge(): void {
	bridge = null;
}

/** A command or operation of the bridge contract, its arguments and answer typed. */
export function callHost<C extends HostCall>(
	name: C,
	...args: HostArgs<C> extends Record<string, never> ? [] : [HostArgs<C>]
): Promise<HostResult<C>> {
	return invokeHost<HostResult<C>>(name, (args[0] ?? {}) as Record<string, unknown>);
}

/** A host event of the bridge contract, its payload typed. */
export function onHostEvent<E extends HostEvent>(
	event: E,
	handler: (payload: HostEvents[E]) => void
): Promise<() => void> {
	return listenHost(event, (payload) => handler(payload as HostEvents[E]));
}
