/// <reference types="node" />
// A large library in Chromium: 5,000 transcripts in 300 folders over 3 teams
// (and 50 personal ones). First draw of the tree after the page loads, with
// the branches folded and with every team and top folder unfolded, and a
// reorder by a real pointer drag: from the release to the tree showing the
// new order.
import { generateNKeysBetween } from 'fractional-indexing';
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import {
	appUrl,
	control,
	launchBrowser,
	openContext,
	standin,
	standinUrl
} from '../tests/e2e/support/browser';
import { note, report } from './support/figures';
import { traced } from './support/mainThread';
import { leaveWorkersUnobserved, workerNetworkAgent } from './support/workerNetwork';

const TEAMS = 3;
const TOP_FOLDERS = 25;
const SUB_FOLDERS = 3;
const PER_FOLDER = 16;
const TEAM_ROOT_FILES = 50;
const PERSONAL_FILES = 50;
const RUNS = 6;
const DROPS = 10;
const DRAW_GOAL_MS = 300;
const DROP_GOAL_MS = 50;

interface FolderSpec {
	ref: string;
	name: string;
	parent?: string;
	team: number;
	order: string;
}
interface FileSpec {
	identifier: string;
	title: string;
	folder?: string;
	team?: number;
	order: string;
}

function library() {
	const teams = Array.from({ length: TEAMS }, (_, t) => ({
		name: `Équipe ${t + 1}`,
		owner: true
	}));
	const folders: FolderSpec[] = [];
	const transcriptions: FileSpec[] = [];
	const files = (count: number, prefix: string, place: { folder?: string; team?: number }) =>
		generateNKeysBetween(null, null, count).forEach((order, i) =>
			transcriptions.push({
				identifier: `${prefix}-${i + 1}`,
				title: `${prefix} ${i + 1}`,
				order,
				...place
			})
		);
	for (let t = 0; t < TEAMS; t++) {
		const tops = generateNKeysBetween(null, null, TOP_FOLDERS);
		tops.forEach((order, f) => {
			const ref = `e${t}-d${f}`;
			folders.push({ ref, name: `Dossier ${t + 1}.${f + 1}`, team: t, order });
			files(PER_FOLDER, `t${t}-d${f}`, { folder: ref, team: t });
			generateNKeysBetween(null, null, SUB_FOLDERS).forEach((subOrder, s) => {
				const sub = `${ref}-s${s}`;
				folders.push({
					ref: sub,
					name: `Sous-dossier ${s + 1}`,
					parent: ref,
					team: t,
					order: subOrder
				});
				files(PER_FOLDER, `t${t}-d${f}-s${s}`, { folder: sub, team: t });
			});
		});
		files(TEAM_ROOT_FILES, `t${t}-racine`, { team: t });
	}
	files(PERSONAL_FILES, 'Perso', {});
	return { teams, folders, transcriptions };
}

// In the page: the time from navigation start to the first painted frame
// showing the tree: every row drawn, or (a tree that draws only the rows in
// view) the whole tree's rows known and some drawn. A mark at that frame ties
// it to the trace, which knows when the previews' answer came in.
const WATCH_FIRST_DRAW = (wholeRows: number) => {
	const w = window as unknown as { __treeDrawn?: { painted: number } };
	const last = `[role=treeitem][aria-label="Perso ${50}"]`;
	const drawn = () => {
		if (document.querySelector(last)) return true;
		const tree = document.querySelector('[data-library-tree]');
		return (
			Number(tree?.getAttribute('data-row-count')) >= wholeRows &&
			!!tree?.querySelector('[role=treeitem]')
		);
	};
	const observer = new MutationObserver(() => {
		if (!drawn()) return;
		observer.disconnect();
		requestAnimationFrame(() => {
			const channel = new MessageChannel();
			channel.port1.onmessage = () => {
				performance.mark('tree-drawn');
				w.__treeDrawn = { painted: performance.now() };
			};
			channel.port2.postMessage(0);
		});
	});
	document.addEventListener('DOMContentLoaded', () =>
		observer.observe(document.body, { childList: true, subtree: true, attributes: true })
	);
};

// In the page: resolves with the ms from the next pointer release to the
// painted frame where `label` sits just before `before` in the personal rows.
const TIME_NEXT_DROP = ([label, before]: [string, string]) =>
	new Promise<number>((resolve) => {
		const names = () =>
			[
				...document.querySelectorAll(
					'[role=tree] [role=group][aria-label=Personnel] [role=treeitem]'
				)
			].map((e) => e.getAttribute('aria-label'));
		const placed = () => {
			const rows = names();
			const at = rows.indexOf(label);
			return at !== -1 && rows[at + 1] === before;
		};
		const onUp = () => {
			window.removeEventListener('pointerup', onUp, true);
			const start = performance.now();
			performance.mark('drop-start');
			const finish = () =>
				requestAnimationFrame(() => {
					const channel = new MessageChannel();
					channel.port1.onmessage = () => {
						performance.mark('drop-done');
						resolve(performance.now() - start);
					};
					channel.port2.postMessage(0);
				});
			if (placed()) return finish();
			const observer = new MutationObserver(() => {
				if (!placed()) return;
				observer.disconnect();
				finish();
			});
			observer.observe(document.querySelector('[role=tree]')!, {
				childList: true,
				subtree: true,
				attributes: true
			});
		};
		window.addEventListener('pointerup', onUp, true);
	});

/** Rows of the whole tree, drawn or not. */
const rowCount = (page: Page) =>
	page.evaluate(() => {
		const tree = document.querySelector('[data-library-tree]')!;
		return Number(
			tree.getAttribute('data-row-count') ?? tree.querySelectorAll('[role=treeitem]').length
		);
	});

/** Scrolls the tree to the top of the personal section. */
const scrollToPersonal = (page: Page) =>
	page.evaluate(() => {
		const tree = document.querySelector<HTMLElement>('[data-library-tree]')!;
		const title = tree.querySelector('[role=group][aria-label=Personnel] > p')!;
		tree.scrollTop += title.getBoundingClientRect().top - tree.getBoundingClientRect().top;
	});

async function drag(page: Page, from: string, to: string) {
	const a = (await page.getByRole('treeitem', { name: from, exact: true }).boundingBox())!;
	const b = (await page.getByRole('treeitem', { name: to, exact: true }).boundingBox())!;
	await page.mouse.move(a.x + 40, a.y + a.height / 2);
	await page.mouse.down();
	await page.mouse.move(a.x + 44, a.y + a.height / 2 + 8, { steps: 3 });
	await page.mouse.move(b.x + 60, b.y + 3, { steps: 6 });
	await page.mouse.up();
}

describe('large library', () => {
	let browser: Browser;
	let expandedIds: string[] = [];
	beforeAll(async () => {
		browser = await launchBrowser();
		await standin.reset();
		const body = library();
		const ids = (await control('POST', 'library', body)) as {
			teams: Array<{ id: number }>;
			folders: Record<string, number>;
		};
		note(
			'chromium',
			`library: ${body.transcriptions.length} transcripts, ${body.folders.length} folders, ${TEAMS} teams`
		);
		note(
			'chromium',
			workerNetworkAgent
				? "the previews' worker runs with the DevTools network agent (NORVANE_BENCH_WORKER_NETWORK=1)"
				: "the previews' worker runs without the DevTools network agent, as in the desktop host"
		);
		// The stand-in makes every transcript's preview text on its first answer
		// (tens of seconds on a busy machine): done here, not in a timed load.
		const warm = await fetch(
			`${standinUrl()}/users/me/transcriptions/previews?include_teams=true`,
			{
				headers: { Authorization: `Bearer ${await standin.token()}` }
			}
		);
		if (!warm.ok) throw new Error(`previews: ${warm.status}`);
		await warm.arrayBuffer();
		expandedIds = ids.teams.flatMap((team, t) => [
			`team-${team.id}`,
			...Array.from(
				{ length: TOP_FOLDERS },
				(_, f) => `team-${team.id}-f-${ids.folders[`e${t}-d${f}`]}`
			)
		]);
	});
	afterAll(async () => {
		await browser?.close();
	});

	async function load(expanded: string[]) {
		const context = await openContext(browser);
		await context.addInitScript(WATCH_FIRST_DRAW, TEAMS + PERSONAL_FILES);
		const page = await context.newPage();
		leaveWorkersUnobserved(page);
		await page.setViewportSize({ width: 1280, height: 900 });
		await page.goto(appUrl() + '/favicon.svg');
		const token = await standin.token();
		await page.evaluate(
			([t, ids]) => {
				localStorage.setItem('authToken', t);
				sessionStorage.setItem('libraryExpanded', JSON.stringify(ids));
			},
			[token, expanded] as const
		);
		let drawn = { painted: NaN };
		const trace = await traced(browser, page, async () => {
			await page.goto(appUrl() + '/dashboard');
			drawn = (await (
				await page.waitForFunction(
					() => (window as unknown as { __treeDrawn?: unknown }).__treeDrawn,
					undefined,
					// Polled seldom: each poll costs the page's thread what is measured.
					{ timeout: 60000, polling: 250 }
				)
			).jsonValue()) as typeof drawn;
		});
		// From the previews' answer (received by whichever thread asked for it)
		// to the painted tree: the time, and the main thread's CPU. And from its
		// head: the service had built it (the stand-in takes seconds, a cost of
		// the stand-in alone), all that follows is its way to the page and the
		// page's work.
		const [mark] = trace.marks('tree-drawn');
		const answered = trace.responseEnd('/transcriptions/previews');
		const head = trace.responseStart('/transcriptions/previews');
		const fromAnswer = mark && answered !== null ? (mark.ts - answered) / 1000 : NaN;
		const fromHead = mark && head !== null ? (mark.ts - head) / 1000 : NaN;
		const cpu = mark && answered !== null ? trace.cpuMs(mark, answered, mark.ts) : NaN;
		const rows = await rowCount(page);
		return { context, page, drawn, fromAnswer, fromHead, cpu, rows };
	}

	for (const [name, expand] of [
		['folded', false],
		['unfolded', true]
	] as const) {
		it(`first draw, branches ${name}`, async () => {
			const fromLoad: number[] = [];
			const fromAnswer: number[] = [];
			const fromHead: number[] = [];
			const cpu: number[] = [];
			let rows = 0;
			for (let i = 0; i < RUNS; i++) {
				const run = await load(expand ? expandedIds : []);
				rows = run.rows;
				// The first run pays for a cold code cache.
				if (i > 0) {
					fromLoad.push(run.drawn.painted);
					fromAnswer.push(run.fromAnswer);
					fromHead.push(run.fromHead);
					cpu.push(run.cpu);
				}
				await run.context.close();
			}
			note('chromium', `tree ${name}: ${rows} rows drawn`);
			report('chromium', `tree ${name}: page load → tree painted`, fromLoad);
			report(
				'chromium',
				`tree ${name}: previews answered → tree painted`,
				fromAnswer,
				DRAW_GOAL_MS
			);
			report('chromium', `tree ${name}: previews head received → tree painted`, fromHead);
			report('chromium', `tree ${name}: main-thread CPU, previews answered → tree painted`, cpu);
		});

		it(`reorder by drag, branches ${name}`, async () => {
			const run = await load(expand ? expandedIds : []);
			const times: number[] = [];
			await scrollToPersonal(run.page);
			await run.page.waitForTimeout(200);
			const trace = await traced(browser, run.page, async () => {
				for (let i = 0; i < DROPS; i++) {
					// Moves the third personal transcript shown before the first, each time.
					const shown = await run.page
						.locator('[role=tree] [role=group][aria-label=Personnel] [role=treeitem]')
						.evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')!));
					const [first, , third] = shown.filter((n) => n.startsWith('Perso '));
					await run.page
						.getByRole('treeitem', { name: third, exact: true })
						.scrollIntoViewIfNeeded();
					const timed = run.page.evaluate(TIME_NEXT_DROP, [third, first] as [string, string]);
					await drag(run.page, third, first);
					times.push(await timed);
					await run.page.waitForTimeout(400);
				}
			});
			const done = trace.marks('drop-done');
			const cpu = trace
				.marks('drop-start')
				.map((start, i) => (done[i] ? trace.cpuMs(start, start.ts, done[i].ts) : NaN));
			report('chromium', `drop reorder ${name}: release → tree updated`, times, DROP_GOAL_MS);
			report('chromium', `drop reorder ${name}: main-thread CPU, release → tree updated`, cpu);
			await run.context.close();
		});
	}
});
