// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

const uploads: string[] = [];
let failOn = '';
vi.mock('./requests', () => ({
	uploadFile: vi.fn(async (file: File, name: string) => {
		uploads.push(file.name);
		if (file.name === failOn) throw new Error('refused');
		return { file_name: name };
	}),
	startBatch: vi.fn(async () => ({
		job_id: 'j1',
		status: 'completed',
		counts: { queued: 0, running: 0, completed: 3, failed: 0 },
		progress_pct: 100,
		total_items: 3,
		items: []
	})),
	loadJob: vi.fn()
}));

const { BulkState } = await import('./bulk.svelte');

beforeEach(() => {
	uploads.length = 0;
});

describe('BulkState launch', () => {
	it('stops at a failed upload; relaunching uploads only the rest', async () => {
		const bulk = new BulkState();
		bulk.addFiles([new File(['a'], 'a.mp3'), new File(['b'], 'b.mp3'), new File(['c'], 'c.mp3')]);
		failOn = 'b.mp3';
		await bulk.launch();
		expect(uploads).toEqual(['a.mp3', 'b.mp3']);
		expect(bulk.items.map((i) => (i.source === 'file' ? i.uploadStatus : ''))).toEqual([
			'uploaded',
			'failed',
			'pending'
		]);
		expect(bulk.current).toBeNull();

		failOn = '';
		uploads.length = 0;
		await bulk.launch();
		expect(uploads).toEqual(['b.mp3', 'c.mp3']);
		expect(bulk.current?.job_id).toBe('j1');
		bulk.dispose();
	});
});
