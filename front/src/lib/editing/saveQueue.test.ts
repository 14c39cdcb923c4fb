// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isContentSavePending } from '$lib/stores/contentSaves';
import { SaveQueue } from './saveQueue';

/** A service whose answers the test releases one by one. */
function slowService(fail = false) {
	const received: string[] = [];
	const waiting: (() => void)[] = [];
	const send = (_id: string, content: string) => {
		received.push(content);
		return new Promise<void>((resolve, reject) =>
			waiting.push(() => (fail ? reject(new Error('refused')) : resolve()))
		);
	};
	const answer = async () => {
		waiting.shift()?.();
		await new Promise((r) => setTimeout(r, 0));
	};
	return { received, send, answer };
}

describe('content save queue', () => {
	it.each([false, true])(
		'three quick edits reach a slow service in order, last state last, in two requests (failing: %s)',
		async (fail) => {
			const service = slowService(fail);
			const queue = new SaveQueue<string>(service.send, () => Promise.resolve());
			const done = [queue.save('t', 'v1')];
			expect(isContentSavePending('t')).toBe(true);
			await Promise.resolve();
			done.push(queue.save('t', 'v2'), queue.save('t', 'v3'));
			expect(service.received).toEqual(['v1']);
			expect(isContentSavePending('t')).toBe(true);
			await service.answer();
			expect(service.received).toEqual(['v1', 'v3']);
			await service.answer();
			await Promise.all(done);
			expect(service.received).toEqual(['v1', 'v3']);
			expect(queue.busy('t')).toBe(false);
			expect(isContentSavePending('t')).toBe(false);
		}
	);

	it('keeps transcripts apart and starts afresh once idle', async () => {
		const service = slowService();
		const queue = new SaveQueue<string>(service.send, () => Promise.resolve());
		void queue.save('a', 'a1');
		void queue.save('b', 'b1');
		await Promise.resolve();
		expect(service.received).toEqual(['a1', 'b1']);
		await service.answer();
		await service.answer();
		void queue.save('a', 'a2');
		await Promise.resolve();
		expect(service.received).toEqual(['a1', 'b1', 'a2']);
		await service.answer();
	});
});
