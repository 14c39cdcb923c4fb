/// <reference types="node" />
// Editing the long transcript (3 hours, 30,000 words) in Chromium: the time
// from the user's click to the body showing the change, for a sentence edit,
// a turn split, a "Partout" rename and an undo. The save request leaves after
// the paint and is not counted.
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appUrl, launchBrowser, openContext, standin } from '../tests/e2e/support/browser';
import { report } from './support/figures';
import { inChromium } from './support/run';

const GOAL_MS = 100;
const RUNS = 7;

/**
 * Page script: clicks the button whose text is args[0] (inside args[1] when
 * given) and answers the ms until `window.__benchDone()` is true, checked
 * after every DOM change and microtask.
 */
const CLICK_UNTIL = `
	const [label, scope] = args;
	const root = scope ? document.querySelector(scope) : document;
	const button = [...root.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(label));
	if (!button) throw new Error('no button ' + label);
	const done = window.__benchDone;
	const start = performance.now();
	button.click();
	await new Promise((resolve, reject) => {
		const check = () => { try { if (done()) { observer.disconnect(); resolve(); return true; } } catch (e) { reject(e); } return false; };
		const observer = new MutationObserver(check);
		observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
		queueMicrotask(check);
		setTimeout(() => { observer.disconnect(); reject(new Error('timeout ' + label)); }, 5000);
	});
	return performance.now() - start;`;

async function settle(page: Page) {
	// Lets the save that follows each edit (and the service's echo) finish, so the
	// next edit is measured alone: the network is not part of the figure.
	await page.waitForTimeout(1500);
}

async function select(page: Page, id: string) {
	await page.evaluate((sentence) => {
		const span = document.querySelector<HTMLElement>(`[data-sentence-id="${sentence}"]`)!;
		span.scrollIntoView({ block: 'center' });
		span.click();
	}, id);
}

/** Turns in the middle of the transcript with at least two sentences. */
const turnsWithTwoSentences = (page: Page) =>
	page.evaluate(() =>
		[...document.querySelectorAll<HTMLElement>('[data-segment-id]')]
			.filter((e) => e.querySelectorAll('[data-sentence-id]').length >= 2)
			.map((e) => Number(e.dataset.segmentId))
			.slice(800, 900)
	);

describe('editing the long transcript', () => {
	let browser: Browser;
	beforeAll(async () => {
		browser = await launchBrowser();
	});
	afterAll(async () => {
		await browser?.close();
	});

	it('in Chromium', async () => {
		await standin.reset();
		const context = await openContext(browser);
		const page = await context.newPage();
		await page.setViewportSize({ width: 1400, height: 900 });
		await page.goto(appUrl() + '/favicon.svg');
		await page.evaluate((t) => localStorage.setItem('authToken', t), await standin.token());
		await page.goto(appUrl() + '/t/demo-seminaire-3h');
		await page.waitForFunction(
			() => {
				const body = document.querySelector<HTMLElement>('[data-testid=transcript-body]');
				return (
					!!body && Number(body.dataset.items) > 2000 && body.dataset.drawn === body.dataset.items
				);
			},
			undefined,
			{ timeout: 60000 }
		);
		await settle(page);
		const click = (label: string, scope?: string) =>
			inChromium<number>(page, CLICK_UNTIL, [label, scope ?? null]);
		const turns = await turnsWithTwoSentences(page);

		const edits: number[] = [];
		const undos: number[] = [];
		for (let i = 0; i < RUNS; i++) {
			const id = `${turns[i]}-0`;
			await select(page, id);
			await page.getByRole('button', { name: 'Éditer la phrase' }).click();
			await page.locator('#edit-sentence').fill(`Première ${i}. Deuxième ? Troisième`);
			await page.evaluate((turn) => {
				(window as unknown as { __benchDone: () => boolean }).__benchDone = () =>
					document.querySelector(`[data-sentence-id="${turn}-2"]`)?.textContent === 'Troisième' &&
					!document.querySelector('[data-testid=sentence-dialog]');
			}, turns[i]);
			edits.push(await click('Valider'));
			await settle(page);
			await page.evaluate((turn) => {
				(window as unknown as { __benchDone: () => boolean }).__benchDone = () =>
					document.querySelector(`[data-sentence-id="${turn}-2"]`)?.textContent !== 'Troisième';
			}, turns[i]);
			undos.push(await click('undo'));
			await settle(page);
		}
		report('chromium', 'sentence edit into three, click → DOM', edits, GOAL_MS);

		const splits: number[] = [];
		for (let i = 0; i < RUNS; i++) {
			const turn = turns[20 + i];
			await select(page, `${turn}-1`);
			const next = await page.evaluate(
				() =>
					Math.max(
						...[...document.querySelectorAll<HTMLElement>('[data-segment-id]')].map((e) =>
							Number(e.dataset.segmentId)
						)
					) + 1
			);
			await page.evaluate((id) => {
				(window as unknown as { __benchDone: () => boolean }).__benchDone = () =>
					!!document.querySelector(`[data-segment-id="${id}"] [data-sentence-id]`);
			}, next);
			splits.push(await click('Diviser en nouveau locuteur'));
			await settle(page);
		}
		report('chromium', 'split a turn, click → DOM', splits, GOAL_MS);

		const renames: number[] = [];
		for (let i = 0; i < RUNS; i++) {
			const name = `Orateur ${i}`;
			// The chip of an early turn; the check reads a far one of the same speaker.
			const far = await page.evaluate((newName) => {
				const chips = [...document.querySelectorAll<HTMLInputElement>('.speaker-chip')];
				const first = chips[10];
				const same = chips.filter((c) => c.value === first.value);
				const last = same[same.length - 1];
				first.focus();
				first.value = newName;
				first.dispatchEvent(new Event('input', { bubbles: true }));
				first.blur();
				(window as unknown as { __benchFar: number }).__benchFar = chips.indexOf(last);
				return chips.indexOf(last);
			}, name);
			await page.getByTestId('rename-dialog').waitFor();
			await page.evaluate(
				([index, newName]) => {
					(window as unknown as { __benchDone: () => boolean }).__benchDone = () =>
						document.querySelectorAll<HTMLInputElement>('.speaker-chip')[index as number]?.value ===
							newName && !document.querySelector('[data-testid=rename-dialog]');
				},
				[far, name] as const
			);
			renames.push(await click('Partout', '[data-testid=rename-dialog]'));
			await settle(page);
		}
		report('chromium', '"Partout" rename, click → DOM', renames, GOAL_MS);

		for (let i = 0; i < RUNS; i++) {
			await page.evaluate(
				(shown) => {
					const w = window as unknown as { __benchDone: () => boolean; __benchFar: number };
					const far = document.querySelectorAll<HTMLInputElement>('.speaker-chip')[w.__benchFar];
					w.__benchDone = () => far.value !== shown;
				},
				`Orateur ${RUNS - 1 - i}`
			);
			undos.push(await click('undo'));
			await settle(page);
		}
		report('chromium', 'undo, click → DOM', undos, GOAL_MS);
		await context.close();
	});
});
