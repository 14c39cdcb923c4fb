import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import {
	elapsedSeconds,
	estimatedTotalSeconds,
	isFinishing,
	progressLabel,
	ProcessingTracker,
	type ProcessingRequests
} from './processing';
import { replaceOpenDocument } from './refresh';
import type { TranscriptionDocument } from './types';

describe('processing estimate', () => {
	it.each([
		['empty table', 12, [], 20],
		['not a table', 12, null, 20],
		[
			'formula',
			10,
			[
				[10, 50],
				[30, 150]
			],
			50
		],
		['short audio, at least 20 s', 2, [[10, 50]], 20],
		['zero minutes of past audio', 10, [[0, 100]], 20]
	])('%s', (_, minutes, table, total) => {
		expect(estimatedTotalSeconds(minutes, table)).toBeCloseTo(total, 6);
	});

	it('caps the clock at the total, shows the floored percent and "Finalisation" from 99 %', () => {
		const start = Date.parse('2026-03-02T09:00:00Z');
		expect(elapsedSeconds(start + 5000, start, 20)).toBe(5);
		expect(elapsedSeconds(start + 60000, start, 20)).toBe(20);
		expect(elapsedSeconds(start - 1000, start, 20)).toBe(0);
		expect(progressLabel(19.79, 20)).toBe('98% complete');
		expect(isFinishing(19.79, 20)).toBe(false);
		expect(isFinishing(19.8, 20)).toBe(true);
		expect(progressLabel(20, 20)).toBe('100% complete');
	});
});

describe('processing tracker', () => {
	const created = '2026-03-02T09:00:00Z';
	let now: number;
	let ticks: Array<[number, number]>;
	let done: unknown[];

	function tracker(requests: Partial<ProcessingRequests>) {
		const all: ProcessingRequests = {
			processingTimes: vi.fn(async () => [[10, 100]]),
			status: vi.fn(async () => ({ status: 'processing' })),
			refresh: vi.fn(async () => ({ identifier: 'x', status: 'completed' })),
			...requests
		};
		const t = new ProcessingTracker(
			all,
			(e, total) => ticks.push([e, total]),
			(d) => done.push(d),
			() => now
		);
		return { t, requests: all };
	}

	beforeEach(() => {
		vi.useFakeTimers();
		now = Date.parse(created) + 4000;
		ticks = [];
		done = [];
	});
	afterEach(() => vi.useRealTimers());

	it('ticks every 100 ms, polls every 2 s and refreshes 500 ms after completion', async () => {
		let state = 'processing';
		const { t, requests } = tracker({ status: vi.fn(async () => ({ status: state })) });
		await t.start({ identifier: 'x', createdAt: created, minutes: 3.9 });
		expect(requests.processingTimes).toHaveBeenCalledWith(3);
		expect(ticks.at(-1)).toEqual([4, 30]);
		now += 1000;
		await vi.advanceTimersByTimeAsync(100);
		expect(ticks.at(-1)).toEqual([5, 30]);
		expect(requests.status).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(2000);
		expect(requests.status).toHaveBeenCalledTimes(2);
		state = 'completed';
		// The third poll, 4 s after the start, reads "completed".
		await vi.advanceTimersByTimeAsync(1900);
		const ticksAtEnd = ticks.length;
		await vi.advanceTimersByTimeAsync(499);
		expect(requests.refresh).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(requests.refresh).toHaveBeenCalledWith('x');
		expect(done).toEqual([{ identifier: 'x', status: 'completed' }]);
		// Clock and poll are over.
		await vi.advanceTimersByTimeAsync(10000);
		expect(requests.status).toHaveBeenCalledTimes(3);
		expect(ticks.length).toBe(ticksAtEnd);
	});

	it('starts neither clock nor poll without an estimate, and stops for good on a failed poll', async () => {
		const noTable = tracker({
			processingTimes: vi.fn(async () => Promise.reject(new Error('500')))
		});
		await noTable.t.start({ identifier: 'x', createdAt: created, minutes: 1 });
		await vi.advanceTimersByTimeAsync(5000);
		expect(noTable.requests.status).not.toHaveBeenCalled();
		expect(vi.getTimerCount()).toBe(0);

		const failing = tracker({ status: vi.fn(async () => Promise.reject(new Error('503'))) });
		await failing.t.start({ identifier: 'x', createdAt: created, minutes: 1 });
		await vi.advanceTimersByTimeAsync(10000);
		expect(failing.requests.status).toHaveBeenCalledTimes(1);
		expect(vi.getTimerCount()).toBe(0);
	});

	it('drops an earlier run on restart and stop: one poll at a time, no late refresh', async () => {
		let answer: (value: { status: string }) => void = () => {};
		const { t, requests } = tracker({
			status: vi.fn(() => new Promise<{ status: string }>((resolve) => (answer = resolve)))
		});
		await t.start({ identifier: 'x', createdAt: created, minutes: 1 });
		const first = answer;
		await t.start({ identifier: 'y', createdAt: created, minutes: 1 });
		first({ status: 'completed' });
		await vi.advanceTimersByTimeAsync(600);
		expect(requests.refresh).not.toHaveBeenCalled();
		t.stop();
		expect(vi.getTimerCount()).toBe(0);
	});
});

describe('refreshed document', () => {
	it('replaces the open document and copies its preview into the sidebar entry', () => {
		previewsStore.transcriptions = [
			{ identifier: 'a', preview: '' },
			{ identifier: 'b', preview: 'ancien' }
		];
		const document = {
			identifier: 'b',
			status: 'completed',
			preview: 'Bonjour à tous',
			infos: { title: 'B' }
		} as unknown as TranscriptionDocument;
		replaceOpenDocument(document);
		expect(currentTranscriptionStore.content).toEqual(document);
		expect(previewsStore.transcriptions.map((t) => t.preview)).toEqual(['', 'Bonjour à tous']);
	});
});
