/// <reference types="node" />
// The sidebar search on a 5,000-transcript library (300 folders over 3 teams),
// in Chromium: each keystroke typed in the search, from the input event to the
// painted frame showing the narrowed tree; with the branches folded and with
// every team and top folder unfolded, then clearing the search.
import { generateNKeysBetween } from 'fractional-indexing';
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { appUrl, control, launchBrowser, openContext, standin } from '../tests/e2e/support/browser';
import { note, report } from './support/figures';
import { traced, type Trace } from './support/mainThread';

const TEAMS = 3;
const TOP_FOLDERS = 25;
const SUB_FOLDERS = 3;
const PER_FOLDER = 16;
const ROOT_FILES = 50;
const GOAL_MS = 50;
const ROUNDS = 3;
const QUERY = 'réunion 12';
const TITLES = [
	'Réunion',
	'Point client',
	'Entretien candidat',
	'Comité produit',
	'Atelier design',
	'Appel commercial',
	'Revue de sprint',
	'Séminaire'
];
const TAGS = ['Client', 'Interne', 'Urgent', 'Réunion'];

function library() {
	const teams = Array.from({ length: TEAMS }, (_, t) => ({ name: `Équipe ${t + 1}`, owner: true }));
	const folders: Array<Record<string, unknown>> = [];
	const transcriptions: Array<Record<string, unknown>> = [];
	let n = 0;
	const files = (count: number, place: { folder?: string; team?: number }) =>
		generateNKeysBetween(null, null, count).forEach((order) => {
			n++;
			transcriptions.push({
				identifier: `s-${n}`,
				title: `${TITLES[n % TITLES.length]} ${n}`,
				order,
				tags:
					n % 7 === 0 ? [{ identifier: `g${n}`, tag: TAGS[n % TAGS.length], color: 'blue' }] : [],
				...place
			});
		});
	for (let t = 0; t < TEAMS; t++) {
		generateNKeysBetween(null, null, TOP_FOLDERS).forEach((order, f) => {
			const ref = `e${t}-d${f}`;
			folders.push({ ref, name: `Dossier ${t + 1}.${f + 1}`, team: t, order });
			files(PER_FOLDER, { folder: ref, team: t });
			generateNKeysBetween(null, null, SUB_FOLDERS).forEach((subOrder, s) => {
				const sub = `${ref}-s${s}`;
				folders.push({
					ref: sub,
					name: `Sous-dossier ${s + 1}`,
					parent: ref,
					team: t,
					order: subOrder
				});
				files(PER_FOLDER, { folder: sub, team: t });
			});
		});
		files(ROOT_FILES, { team: t });
	}
	files(5000 - n, {});
	return { teams, folders, transcriptions };
}

// In the page: the ms from each input event on the search to the frame
// painted after it (the tree is updated before that frame).
const WATCH_KEYSTROKES = () => {
	const w = window as unknown as { __keystrokes: number[] };
	w.__keystrokes = [];
	document.addEventListener(
		'input',
		(event) => {
			if ((event.target as Element | null)?.id !== 'search') return;
			const start = performance.now();
			performance.mark('key-start');
			requestAnimationFrame(() => {
				const channel = new MessageChannel();
				channel.port1.onmessage = () => {
					performance.mark('key-painted');
					w.__keystrokes.push(performance.now() - start);
				};
				channel.port2.postMessage(0);
			});
		},
		true
	);
};

describe('search on a large library', () => {
	let browser: Browser;
	let expandedIds: string[] = [];
	let count = 0;

	beforeAll(async () => {
		browser = await launchBrowser();
		await standin.reset();
		const body = library();
		count = body.transcriptions.length;
		const ids = (await control('POST', 'library', body)) as {
			teams: Array<{ id: number }>;
			folders: Record<string, number>;
		};
		note('chromium', `search library: ${count} transcripts, ${body.folders.length} folders`);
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

	async function open(expanded: string[]): Promise<Page> {
		const context = await openContext(browser);
		await context.addInitScript(WATCH_KEYSTROKES);
		const page = await context.newPage();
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
		await page.goto(appUrl() + '/dashboard');
		await page.locator('[role=tree] [role=treeitem]').first().waitFor({ timeout: 60000 });
		await page.waitForTimeout(1000);
		return page;
	}

	/** Rows of the whole tree, drawn or not. */
	const rowCount = (page: Page) =>
		page.evaluate(() => {
			const tree = document.querySelector('[data-library-tree]')!;
			return Number(
				tree.getAttribute('data-row-count') ?? tree.querySelectorAll('[role=treeitem]').length
			);
		});

	const taken = (page: Page) =>
		page.evaluate(() => {
			const w = window as unknown as { __keystrokes: number[] };
			const out = w.__keystrokes;
			w.__keystrokes = [];
			return out;
		});

	/** Main-thread CPU from each keystroke to the frame painted after it. */
	const keystrokeCpu = (trace: Trace) => {
		const painted = trace.marks('key-painted');
		return trace
			.marks('key-start')
			.map((start, i) => (painted[i] ? trace.cpuMs(start, start.ts, painted[i].ts) : NaN));
	};

	for (const [name, expand] of [
		['folded', false],
		['unfolded', true]
	] as const) {
		it(`keystrokes, branches ${name}`, async () => {
			const page = await open(expand ? expandedIds : []);
			const typing: number[] = [];
			const cpu: number[] = [];
			const clearing: number[] = [];
			let rowsBefore = 0;
			let rowsAfter = 0;
			const search = page.locator('#search');
			rowsBefore = await rowCount(page);
			for (let round = 0; round < ROUNDS; round++) {
				await search.click();
				const trace = await traced(browser, page, async () => {
					for (const char of QUERY) {
						await page.keyboard.type(char);
						await page.waitForTimeout(80);
					}
					await page.waitForTimeout(300);
				});
				cpu.push(...keystrokeCpu(trace));
				rowsAfter = await rowCount(page);
				typing.push(...(await taken(page)));
				await search.fill('');
				await page.waitForTimeout(300);
				clearing.push(...(await taken(page)));
			}
			note('chromium', `search ${name}: ${rowsBefore} rows before, ${rowsAfter} for "${QUERY}"`);
			report('chromium', `search ${name}: keystroke → tree painted`, typing, GOAL_MS);
			report('chromium', `search ${name}: main-thread CPU, keystroke → tree painted`, cpu);
			report('chromium', `search ${name}: clearing → whole tree painted`, clearing);
			await page.context().close();
		});
	}
});
