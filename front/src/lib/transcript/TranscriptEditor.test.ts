import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import TranscriptEditor from './components/TranscriptEditor.svelte';
import { generatedContent } from './fixtures/documents';
import { PlaybackState } from './playback.svelte';

afterEach(cleanup);

// jsdom has no layout: scrolling is a no-op here.
Element.prototype.scrollIntoView = function () {};

function renderBody(turns: number, canEdit = true) {
	const playback = new PlaybackState();
	const view = render(TranscriptEditor, {
		content: generatedContent(turns),
		canEdit,
		debug: false,
		playback
	});
	const body = screen.getByTestId('transcript-body');
	return { playback, body, view };
}

const sentence = (id: string) => document.querySelector<HTMLElement>(`[data-sentence-id="${id}"]`)!;

describe('TranscriptEditor', () => {
	it('draws long bodies in chunks until every turn is there', async () => {
		const { body } = renderBody(200);
		expect(Number(body.dataset.drawn)).toBeLessThan(201);
		await waitFor(() => expect(body.dataset.drawn).toBe('201'));
		expect(body.querySelectorAll('[data-sentence-id]')).toHaveLength(400);
	});

	it('moves the current-time mark between two spans and changes nothing else', async () => {
		const { playback, body } = renderBody(40);
		await waitFor(() => expect(body.dataset.drawn).toBe('41'));
		const changes: MutationRecord[] = [];
		const observer = new MutationObserver((records) => changes.push(...records));
		observer.observe(body, {
			subtree: true,
			childList: true,
			attributes: true,
			characterData: true
		});

		playback.currentTime = 10.2;
		flushSync();
		await Promise.resolve();
		expect(sentence('6-0').classList.contains('is-active')).toBe(true);
		for (const t of [10.4, 10.6, 10.8]) {
			playback.currentTime = t;
			flushSync();
		}
		playback.currentTime = 11.5;
		flushSync();
		await Promise.resolve();
		observer.disconnect();
		changes.push(...observer.takeRecords());
		expect(sentence('6-0').classList.contains('is-active')).toBe(false);
		expect(sentence('6-1').classList.contains('is-active')).toBe(true);
		// 1-0 (active at 0 s) passes the mark to 6-0, which passes it to 6-1; the
		// time updates inside 6-0 change nothing.
		expect(changes.map((c) => `${c.type}:${(c.target as HTMLElement).dataset.sentenceId}`)).toEqual(
			['attributes:1-0', 'attributes:6-0', 'attributes:6-0', 'attributes:6-1']
		);
	});

	it('reads the sentences of a turn as separate words, each still its own span', async () => {
		renderBody(2);
		const line = sentence('1-0').parentElement!;
		expect(line.textContent).toBe('Phrase 1.0 Phrase 1.1');
		expect(sentence('1-1').textContent).toBe('Phrase 1.1');
	});

	it('selects a clicked sentence and seeks to its start; a click outside clears it', async () => {
		const { playback, body } = renderBody(5);
		await fireEvent.click(sentence('3-1'));
		expect(sentence('3-1').classList.contains('is-selected')).toBe(true);
		expect(playback.seekRequest?.time).toBe(5);
		expect(playback.forceImmediateScrollToken).toBe(1);
		await fireEvent.click(screen.getAllByLabelText('Intervenant')[0]);
		expect(sentence('3-1').classList.contains('is-selected')).toBe(true);
		await fireEvent.click(body);
		expect(document.querySelector('.is-selected')).toBeNull();
	});

	it('shows speaker names and notes as text, read-only without the right to edit', () => {
		renderBody(3, false);
		const chips = screen.getAllByLabelText<HTMLInputElement>('Intervenant');
		expect(chips[1].value).toBe('<img src=x onerror="window.__pwned=1">');
		expect(chips.every((c) => c.readOnly)).toBe(true);
		expect(screen.getByText('</span><script>window.__pwned=2</script>')).toBeInTheDocument();
		expect(document.querySelector('img, script')).toBeNull();
	});
});
