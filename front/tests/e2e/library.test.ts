/// <reference types="node" />
// The library tree in Chromium against the stand-in, driven with real pointer
// drags and the keyboard: reorders and moves kept by the service, refused
// drops, copy and transfer between the personal space and teams, a failed
// drop put back, and changes pushed by the service.
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { appUrl, control, eventually, standin, storeToken, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;
let ids: { teams: Array<{ id: number; identifier: string }>; folders: Record<string, number> };

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

// Demo owns "Studio" and is a plain member of "Ventes" (owned by the other account).
const LIBRARY = {
	teams: [{ name: 'Studio', owner: true, color: 'green' }, { name: 'Ventes' }],
	folders: [
		{ ref: 'projets', name: 'Projets', order: 'a0', color: 'red' },
		{ ref: 'sous', name: 'Sous-projet', parent: 'projets', order: 'a0' },
		{ ref: 'archives', name: 'Archives', order: 'a1' },
		{ ref: 'clients', name: 'Clients', team: 1, order: 'a0' }
	],
	transcriptions: [
		{ identifier: 'alpha', title: 'Alpha', order: 'a0', tags: [{ tag: 'client', color: 'red' }] },
		{ identifier: 'bravo', title: 'Bravo', order: 'a1' },
		{ identifier: 'charlie', title: 'Charlie', order: 'a2' },
		{ identifier: 'hostile', title: HOSTILE, order: 'a3' },
		{ identifier: 'dans-projet', title: 'Dans le projet', folder: 'projets', order: 'a0' },
		{ identifier: 'studio-1', title: 'Point studio', team: 0, order: 'a0' },
		{ identifier: 'ventes-1', title: 'Compte rendu ventes', team: 1, order: 'a0', editable: true },
		{ identifier: 'ventes-2', title: 'Lecture seule', team: 1, order: 'a1', editable: false }
	]
};

beforeEach(async () => {
	ids = (await control('POST', 'library', LIBRARY)) as typeof ids;
	context = await suite.context();
	page = await context.newPage();
	await page.setViewportSize({ width: 1280, height: 900 });
	page.on('pageerror', (error) => console.error('page error:', error));
	await storeToken(page, await standin.token());
	await page.goto(appUrl() + '/dashboard');
	await row('Alpha').waitFor({ timeout: 15000 });
});

const row = (name: string) => page.getByRole('treeitem', { name, exact: true });
const tree = () => page.getByRole('tree', { name: 'Bibliothèque' });

/** Names of the visible rows of a section ("Équipes" or "Personnel"), in order. */
const rowsOf = (section: string) =>
	tree()
		.getByRole('group', { name: section })
		.getByRole('treeitem')
		.evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')));

/** A real pointer drag: press on `from`, move in steps, release at the zone of `to`. */
async function drag(from: Locator, to: Locator | null, zone: 'before' | 'into' | 'after') {
	const a = (await from.boundingBox())!;
	const b = to ? (await to.boundingBox())! : null;
	await page.mouse.move(a.x + 40, a.y + a.height / 2);
	await page.mouse.down();
	await page.mouse.move(a.x + 44, a.y + a.height / 2 + 8, { steps: 3 });
	if (b) {
		const y =
			zone === 'before' ? b.y + 3 : zone === 'after' ? b.y + b.height - 3 : b.y + b.height / 2;
		await page.mouse.move(b.x + 60, y, { steps: 6 });
	} else {
		// The tree's background, under the last row.
		const box = (await tree().boundingBox())!;
		await page.mouse.move(box.x + 60, box.y + box.height - 8, { steps: 6 });
	}
	await page.mouse.up();
}

interface Previews {
	root_transcriptions: Array<{ identifier: string; order: string }>;
	folders: Array<{
		id: number;
		name: string;
		children: Array<{ name: string }>;
		transcriptions: Array<{ identifier: string }>;
	}>;
	teams: Array<{
		team: { name: string };
		root_transcriptions: Array<{ identifier: string; title: string }>;
	}>;
}

async function stored(): Promise<Previews> {
	const token = await standin.token();
	const response = await fetch(
		(await import('./support/browser')).standinUrl() +
			'/users/me/transcriptions/previews?include_teams=true',
		{ headers: { Authorization: 'Bearer ' + token } }
	);
	return (await response.json()) as Previews;
}

describe('library tree', () => {
	it('shows teams then the personal space, hostile text as text, folders before transcripts', async () => {
		expect(await rowsOf('Équipes')).toEqual(['Studio', 'Ventes']);
		expect(await rowsOf('Personnel')).toEqual([
			'Projets',
			'Archives',
			'Alpha',
			'Bravo',
			'Charlie',
			HOSTILE
		]);
		expect(await row(HOSTILE).innerText()).toContain(HOSTILE);
		expect(
			await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)
		).toBeUndefined();
		// Expansion: only expanded branches are drawn, and it survives a page change.
		expect(await row('Sous-projet').count()).toBe(0);
		await row('Projets').click();
		await row('Sous-projet').waitFor();
		await row('Alpha').click();
		await page.waitForURL((url) => url.pathname === '/t/alpha');
		await expect.poll(() => row('Sous-projet').count()).toBe(1);
	});

	it('reorders two transcripts by dragging; the service keeps the order after a reload', async () => {
		await drag(row('Charlie'), row('Alpha'), 'before');
		await eventually(async () =>
			expect(await rowsOf('Personnel')).toEqual([
				'Projets',
				'Archives',
				'Charlie',
				'Alpha',
				'Bravo',
				HOSTILE
			])
		);
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Ordre mis à jour avec succès')
		);
		await page.reload();
		await row('Alpha').waitFor();
		expect(await rowsOf('Personnel')).toEqual([
			'Projets',
			'Archives',
			'Charlie',
			'Alpha',
			'Bravo',
			HOSTILE
		]);
		const roots = (await stored()).root_transcriptions;
		expect(roots[0].identifier).toBe('charlie');
		expect(roots[0].order < 'a0').toBe(true);
	});

	it('moves a transcript into a folder and a folder into another', async () => {
		await drag(row('Bravo'), row('Archives'), 'into');
		await row('Bravo').waitFor();
		await eventually(async () =>
			expect(await rowsOf('Personnel')).toEqual([
				'Projets',
				'Archives',
				'Bravo',
				'Alpha',
				'Charlie',
				HOSTILE
			])
		);
		await drag(row('Archives'), row('Projets'), 'into');
		await eventually(async () => {
			const folders = (await stored()).folders;
			expect(folders.map((f) => f.name)).toEqual(['Projets']);
			expect(folders[0].children.map((f) => f.name)).toEqual(['Sous-projet', 'Archives']);
		});
		expect(await rowsOf('Personnel')).toEqual([
			'Projets',
			'Sous-projet',
			'Archives',
			'Bravo',
			'Dans le projet',
			'Alpha',
			'Charlie',
			HOSTILE
		]);
		expect(await toastMessages(page)).toContain('Élément déplacé avec succès');
	});

	it('refuses a folder dropped into its own sub-folder without sending anything', async () => {
		await row('Projets').click();
		await row('Sous-projet').waitFor();
		await drag(row('Projets'), row('Sous-projet'), 'into');
		await page.waitForTimeout(300);
		const { requests } = await standin.state();
		expect(requests.filter((r) => r.method === 'PUT')).toEqual([]);
		expect(await rowsOf('Personnel')).toEqual([
			'Projets',
			'Sous-projet',
			'Dans le projet',
			'Archives',
			'Alpha',
			'Bravo',
			'Charlie',
			HOSTILE
		]);
	});

	it('transfers a personal transcript to a team after asking', async () => {
		await drag(row('Bravo'), row('Ventes'), 'into');
		const dialog = page.getByRole('dialog', { name: "Déplacer vers l'équipe" });
		await expect
			.poll(() => dialog.textContent())
			.toContain("Voulez-vous copier ou transférer ce fichier vers l'équipe Ventes ?");
		await dialog.getByRole('button', { name: 'Transférer' }).click();
		await page.waitForURL((url) => url.pathname === '/t/bravo');
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Transcription transférée avec succès')
		);
		await eventually(async () =>
			expect(await rowsOf('Équipes')).toEqual([
				'Studio',
				'Ventes',
				'Clients',
				'Compte rendu ventes',
				'Lecture seule',
				'Bravo'
			])
		);
		const previews = await stored();
		expect(previews.root_transcriptions.map((t) => t.identifier)).not.toContain('bravo');
		expect(previews.teams[1].root_transcriptions.map((t) => t.identifier)).toContain('bravo');
	});

	it('copies an editable team transcript to the personal space, and refuses a read-only one', async () => {
		await row('Ventes').click();
		await drag(row('Lecture seule'), row('Archives'), 'into');
		await eventually(async () =>
			expect(await toastMessages(page)).toContain(
				"Vous n'avez pas les permissions pour copier cette transcription en dehors de l'équipe"
			)
		);
		expect(await page.getByRole('dialog').count()).toBe(0);

		await drag(row('Compte rendu ventes'), null, 'after');
		const dialog = page.getByRole('dialog', { name: "Copier vers l'espace personnel" });
		await dialog.getByRole('button', { name: 'Copier' }).click();
		await page.waitForURL((url) => url.pathname.startsWith('/t/ventes-1-copie-'));
		await eventually(async () =>
			expect(await rowsOf('Personnel')).toContain('Compte rendu ventes')
		);
		// The original stays in the team.
		expect(await row('Compte rendu ventes').count()).toBe(2);
		const requests = (await standin.state()).requests.filter((r) => r.method !== 'GET');
		expect(requests.filter((r) => r.path.includes('ventes-2'))).toEqual([]);
	});

	it('puts a failed drop back and keeps the tree when the reload fails too', async () => {
		await standin.force({ path: '/transcriptions/reorder', method: 'PUT', status: 500, times: 1 });
		await standin.force({
			path: '/users/me/transcriptions/previews',
			method: 'GET',
			status: 503,
			times: 1
		});
		await drag(row('Charlie'), row('Alpha'), 'before');
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Erreur lors de la réorganisation')
		);
		expect(await rowsOf('Personnel')).toEqual([
			'Projets',
			'Archives',
			'Alpha',
			'Bravo',
			'Charlie',
			HOSTILE
		]);
	});

	it('is usable from the keyboard, with "Déplacer vers…" in the item menu', async () => {
		await row('Studio').focus();
		await page.keyboard.press('ArrowDown');
		await expect
			.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')))
			.toBe('Ventes');
		await page.keyboard.press('ArrowRight');
		await row('Clients').waitFor();
		await page.keyboard.press('ArrowDown');
		await page.keyboard.press('ArrowDown');
		await expect
			.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')))
			.toBe('Compte rendu ventes');
		await page.keyboard.press('ArrowLeft');
		await expect
			.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')))
			.toBe('Ventes');
		await page.keyboard.press('ArrowLeft');
		await eventually(async () => expect(await row('Clients').count()).toBe(0));

		await row('Alpha').focus();
		await page.keyboard.press('Shift+F10');
		const menu = page.getByRole('menu');
		await menu.getByRole('menuitem', { name: 'Déplacer vers…' }).click();
		const dialog = page.getByRole('dialog', { name: 'Déplacer vers…' });
		await dialog.getByRole('button', { name: 'Archives' }).click();
		await eventually(async () => {
			const folders = (await stored()).folders;
			expect(
				folders.find((f) => f.name === 'Archives')!.transcriptions.map((t) => t.identifier)
			).toEqual(['alpha']);
		});
		await row('Alpha').waitFor();
		await row('Bravo').focus();
		await page.keyboard.press('Enter');
		await page.waitForURL((url) => url.pathname === '/t/bravo');
	});

	it('shows a change pushed by the service without a reload', async () => {
		await row('Ventes').click();
		const owner = await standin.token('camille.martin@norvane.test');
		const response = await fetch((await import('./support/browser')).standinUrl() + '/folder', {
			method: 'POST',
			headers: { Authorization: 'Bearer ' + owner, 'Content-Type': 'application/json' },
			body: JSON.stringify({
				name: 'Nouveau client',
				color: 'pink',
				parent_id: null,
				team_id: ids.teams[1].id,
				order: 'a1'
			})
		});
		expect(response.status).toBe(200);
		await row('Nouveau client').waitFor();
		expect(await rowsOf('Équipes')).toEqual([
			'Studio',
			'Ventes',
			'Clients',
			'Nouveau client',
			'Compte rendu ventes',
			'Lecture seule'
		]);
	});
});
