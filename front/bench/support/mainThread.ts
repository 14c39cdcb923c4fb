/// <reference types="node" />
// Main-thread CPU time of a page between two moments, from a Chromium trace.
// On a machine shared with other work the wall-clock figures stretch with the
// load; the thread's own CPU time (the trace's `tdur`) much less so.
import type { Browser, Page } from 'playwright-core';

interface TraceEvent {
	name: string;
	cat: string;
	ph: string;
	ts: number;
	dur?: number;
	tdur?: number;
	pid: number;
	tid: number;
	args?: {
		data?: {
			requestId?: string;
			url?: string;
			finishTime?: number;
			timing?: { requestTime: number; receiveHeadersEnd: number };
		};
	};
}

export const TRACE_CATEGORIES = [
	'devtools.timeline',
	'disabled-by-default-devtools.timeline',
	'blink.user_timing'
];

/** Traces the page while `run` works. */
export async function traced(browser: Browser, page: Page, run: () => Promise<void>) {
	let trace = Buffer.alloc(0);
	await browser.startTracing(page, { categories: TRACE_CATEGORIES });
	try {
		await run();
	} finally {
		trace = await browser.stopTracing();
	}
	return new Trace((JSON.parse(trace.toString()) as { traceEvents: TraceEvent[] }).traceEvents);
}

export class Trace {
	constructor(private events: TraceEvent[]) {}

	/** Every `performance.mark(name)` made by the page, in order. */
	marks(name: string): TraceEvent[] {
		return this.events
			.filter((e) => e.name === name && e.cat.includes('blink.user_timing'))
			.sort((a, b) => a.ts - b.ts);
	}

	/**
	 * When the answer to the first request whose address contains `part` was
	 * received whole by the network stack, whichever thread (the page's or a
	 * worker's) made the request; null when it never finished.
	 */
	responseEnd(part: string): number | null {
		const done = this.eventsOf(part, 'ResourceFinish');
		if (!done.length) return null;
		// The event itself is recorded when the requesting thread gets to it: a
		// busy thread records it late.
		const last = done[done.length - 1];
		const finish = last.args?.data?.finishTime;
		return finish ? finish * 1e6 : last.ts;
	}

	/**
	 * When the head of that answer came in (trace time): the service had
	 * built it, what follows is the answer's way to the page. Null when none came.
	 */
	responseStart(part: string): number | null {
		const [head] = this.eventsOf(part, 'ResourceReceiveResponse');
		const timing = head?.args?.data?.timing;
		if (!timing) return null;
		return (timing.requestTime * 1000 + timing.receiveHeadersEnd) * 1000;
	}

	/** Events of one kind about the first request whose address contains `part`. */
	private eventsOf(part: string, name: string): TraceEvent[] {
		const sent = this.events.find(
			(e) => e.name === 'ResourceSendRequest' && String(e.args?.data?.url).includes(part)
		);
		const id = sent?.args?.data?.requestId;
		if (id === undefined) return [];
		return this.events.filter((e) => e.name === name && e.args?.data?.requestId === id);
	}

	/**
	 * Milliseconds of CPU the thread of `on` (a mark) spent in tasks that ran
	 * between `from` and `to` (trace times), counted whole.
	 */
	cpuMs(on: TraceEvent, from: number, to: number): number {
		let total = 0;
		for (const e of this.events) {
			if (e.pid !== on.pid || e.tid !== on.tid || e.ph !== 'X' || e.name !== 'RunTask') continue;
			if (e.ts + (e.dur ?? 0) < from || e.ts > to) continue;
			total += e.tdur ?? 0;
		}
		return total / 1000;
	}
}
