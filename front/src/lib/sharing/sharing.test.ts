// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TranscriptionDocument } from '$lib/transcript/types';
import { speakerCountLabel } from '$lib/transcript/legend';
import { shareLink } from './link';
import { shareStateOf, speakerCount, type ShareState } from './parameters';
import { ShareSaver } from './shareSaver';

describe('share link', () => {
	const env = {
		origin: 'http://localhost:14273',
		websiteBaseUrl: 'https://www.norvane.com/'
	};
	it.each([
		['the desktop host', true, false, 'https://www.norvane.com/share/abc%20d%C3%A9'],
		['the mobile shell', false, true, 'https://www.norvane.com/share/abc%20d%C3%A9'],
		['a browser', false, false, 'http://localhost:14273/share/abc%20d%C3%A9']
	])('inside %s', (_, desktopHost, mobileShell, expected) => {
		expect(shareLink('abc dé', { ...env, desktopHost, mobileShell })).toBe(expected);
	});
});

describe('public page speaker count', () => {
	const content = (ids: number[]) =>
		({
			segments: ids.map((speaker_id, id) => ({ id, speaker_id, start: 0, end: 1, sentences: [] }))
		}) as unknown as TranscriptionDocument['content'];
	it.each([
		[[], '0 intervenants'],
		[[0, 0, 0], '1 intervenant'],
		[[0, 999, 0], '2 intervenants'],
		[[2, 1, 0, 1], '3 intervenants']
	])('speakers %j read "%s"', (ids, label) => {
		expect(speakerCountLabel(speakerCount(content(ids)))).toBe(label);
	});
	it('counts nothing without a body', () => {
		expect(speakerCount(null)).toBe(0);
	});
});

describe('share saves', () => {
	const state = (shared: boolean, tags = true, pinned = false): ShareState => ({
		shared,
		share_parameters: { show_tags: tags, show_pinned_chats: pinned }
	});

	function harness(fail: (sent: ShareState, n: number) => boolean = () => false) {
		const sent: ShareState[] = [];
		const saved: ShareState[] = [];
		const shown: ShareState[] = [];
		const waiting: Array<() => void> = [];
		const saver = new ShareSaver(state(false), {
			send: (s) => {
				sent.push(s);
				const n = sent.length;
				return new Promise<void>((resolve, reject) =>
					waiting.push(() => (fail(s, n) ? reject(new Error('refused')) : resolve()))
				);
			},
			saved: (s) => saved.push(s),
			failed: (stored) => shown.push(stored)
		});
		const answer = async () => {
			waiting.shift()?.();
			await new Promise((r) => setTimeout(r, 0));
		};
		return { saver, sent, saved, shown, answer };
	}

	it('sends one save at a time and the latest state after it', async () => {
		const h = harness();
		const done = h.saver.save(state(true));
		void h.saver.save(state(true, false));
		void h.saver.save(state(true, false, true));
		expect(h.sent).toEqual([state(true)]);
		await h.answer();
		expect(h.sent).toEqual([state(true), state(true, false, true)]);
		await h.answer();
		await done;
		expect(h.saved).toEqual([state(true), state(true, false, true)]);
		expect(h.saver.busy).toBe(false);
	});

	it.each([
		['the switch', state(true), state(false)],
		['the tags box', state(false, false), state(false)],
		['the pinned box', state(false, true, true), state(false)]
	])('a refused save of %s shows what the service holds', async (_, clicked, stored) => {
		const h = harness(() => true);
		const done = h.saver.save(clicked);
		await h.answer();
		await done;
		expect(h.saved).toEqual([]);
		expect(h.shown).toEqual([stored]);
	});

	it('drops clicks queued behind a refused save and keeps the last stored state', async () => {
		const h = harness((_, n) => n === 2);
		void h.saver.save(state(true));
		await h.answer();
		const done = h.saver.save(state(true, false));
		void h.saver.save(state(true, false, true));
		await h.answer();
		await done;
		expect(h.sent).toEqual([state(true), state(true, false)]);
		expect(h.shown).toEqual([state(true)]);
	});

	it.each([
		[{}, state(false, true, false)],
		[{ shared: true, share_parameters: { show_tags: false } }, state(true, false, false)],
		[{ shared: true, share_parameters: { show_pinned_chats: true } }, state(true, true, true)]
	])('reads the document %j', (doc, expected) => {
		expect(shareStateOf(doc)).toEqual(expected);
	});
});
