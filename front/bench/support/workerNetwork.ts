/// <reference types="node" />
// playwright-core turns Chromium's DevTools network agent on in every worker
// of a page. That agent keeps a decoded copy of each text answer the worker
// receives, made on the worker's thread when the answer ends and before the
// worker's own code sees that end: for a large answer, tens of milliseconds
// that no user's window spends (no DevTools there) between the answer and the
// page's use of it. The benchmarks leave it off in workers unless
// NORVANE_BENCH_WORKER_NETWORK=1 (to compare with figures taken with it). The
// page's own requests keep the agent, and tracing sees every request either way.
import type { Page } from 'playwright-core';

interface NetworkManager {
	addSession(session: unknown, workerFrame?: unknown, isMain?: boolean): Promise<void>;
}

export const workerNetworkAgent = process.env.NORVANE_BENCH_WORKER_NETWORK === '1';

/**
 * Keeps the DevTools network agent out of the workers `page` starts from now
 * on. Needs playwright-core running in this process (it reaches the page's
 * server side, as playwright's own tools do); throws when it cannot, so that
 * no figure is taken the other way unnoticed.
 */
export function leaveWorkersUnobserved(page: Page): void {
	if (workerNetworkAgent) return;
	const connection = (page as unknown as { _connection?: { toImpl?: (x: unknown) => unknown } })
		._connection;
	const server = connection?.toImpl?.(page) as
		{ delegate?: { _networkManager?: NetworkManager } } | undefined;
	const manager = server?.delegate?._networkManager;
	if (!manager || typeof manager.addSession !== 'function') {
		throw new Error('cannot reach the page to leave its workers without the network agent');
	}
	const addSession = manager.addSession.bind(manager);
	// Frames are added with isMain set; a worker's session without it.
	manager.addSession = (session, workerFrame, isMain) =>
		isMain === undefined ? Promise.resolve() : addSession(session, workerFrame, isMain);
}
