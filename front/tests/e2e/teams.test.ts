/// <reference types="node" />
// Teams with two signed-in users in two browser contexts, the rights the
// stand-in checks behind the pages, hostile names shown as text, and the
// organisation page.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appUrl, eventually, standin, standinUrl, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

const LEA = 'lea.bernard@norvane.test';
const HUGO = 'hugo.petit@norvane.test';

const suite = browserSuite();

/** A page of a new context signed in as `email`, on `path`. */
const signedIn = (email: string, path: string) => suite.signedIn(path, { email });

const card = (page: Page, name: string) =>
	page.locator('[data-testid="team-card"]', {
		has: page.locator('[data-testid="team-card-name"]', { hasText: name })
	});

/** Team roots of the library beside the page (empty when there is none). */
const libraryTeams = (page: Page) =>
	page
		.locator('[data-library-tree] [data-node-type="team"]')
		.evaluateAll((rows) => rows.map((row) => row.getAttribute('aria-label')));

const expectToast = (page: Page, text: string) =>
	eventually(async () => expect(await toastMessages(page)).toContain(text));

async function socketOpen(count: number) {
	await eventually(async () =>
		expect((await standin.state()).sockets).toBeGreaterThanOrEqual(count)
	);
}

async function memberAction(page: Page, email: string, label: string) {
	const row = page.locator(`[data-testid="member-row"][data-email="${email}"]`);
	await row.getByRole('button', { name: 'Options du membre' }).click();
	await row.getByRole('menuitem', { name: label }).click();
}

/** A service request made with the page's own session token, as a crafted call would. */
function direct(page: Page, token: string, method: string, path: string, body?: unknown) {
	return page.evaluate(
		async ([base, t, m, p, b]) => {
			const response = await fetch(base + p, {
				method: m,
				headers: { Authorization: 'Bearer ' + t, 'Content-Type': 'application/json' },
				body: b === undefined ? undefined : JSON.stringify(b)
			});
			return response.status;
		},
		[standinUrl(), token, method, path, body] as const
	);
}

describe('teams between two users', () => {
	it('creates, invites, accepts, promotes, renames, transfers, leaves and deletes', async () => {
		const a = await signedIn(LEA, '/teams');
		const b = await signedIn(HUGO, '/teams');
		await socketOpen(2);
		await eventually(async () => expect(await card(b.page, 'Piège').count()).toBe(1));
		expect(await b.page.locator('[data-testid="invitations-badge"]').count()).toBe(0);

		// A creates a team.
		await a.page.getByRole('button', { name: 'Créer une équipe' }).click();
		await a.page.locator('#new-team-name').fill('Studio Son');
		await a.page.getByRole('button', { name: "Sélectionner l'icône Rocket" }).click();
		await a.page.getByRole('button', { name: "Créer l'équipe" }).click();
		await expectToast(a.page, 'Équipe créée avec succès');
		await eventually(async () => expect(await card(a.page, 'Studio Son').count()).toBe(1));
		expect(
			await card(a.page, 'Studio Son')
				.locator('[data-testid="team-badge"]')
				.getAttribute('data-logo')
		).toBe('Rocket');

		// A invites B; B's badge counts the invitation without a reload.
		await card(a.page, 'Studio Son')
			.getByRole('button', { name: 'Inviter un utilisateur' })
			.click();
		await a.page.locator('#invite-email').fill(' HUGO.Petit@norvane.test ');
		await a.page.locator('#invite-email').press('Enter');
		await a.page.locator('#invite-email').fill(HUGO);
		await a.page.getByRole('button', { name: "Ajouter l'email" }).click();
		expect(await a.page.locator('[data-testid="invite-list"] li').allTextContents()).toHaveLength(
			1
		);
		await a.page.getByRole('button', { name: 'Envoyer 1 invitation' }).click();
		await expectToast(a.page, 'Invitation envoyée avec succès');
		await eventually(async () =>
			expect(await b.page.locator('[data-testid="invitations-badge"]').textContent()).toBe('1')
		);

		// B accepts: the team joins B's teams and library.
		const invitation = b.page.locator('[data-testid="received-invitation"]');
		expect(await invitation.textContent()).toContain(
			"Léa Bernard vous invite à rejoindre l'équipe Studio Son"
		);
		await invitation.getByRole('button', { name: 'Accepter' }).click();
		await expectToast(b.page, 'Invitation acceptée avec succès');
		await eventually(async () => expect(await card(b.page, 'Studio Son').count()).toBe(1));
		expect(await b.page.locator('[data-testid="invitations-badge"]').count()).toBe(0);
		await eventually(async () => expect(await libraryTeams(b.page)).toContain('Studio Son'));

		// Not yet an administrator: B cannot open the panel.
		await card(b.page, 'Studio Son').click();
		await expectToast(b.page, "Vous n'avez pas les permissions pour gérer cette équipe");

		// A names B administrator; B's page follows the pushed change.
		await card(a.page, 'Studio Son').click();
		await a.page.waitForURL(/\/teams\/studio-son$/);
		await eventually(async () =>
			expect(await a.page.locator('[data-testid="member-row"]').count()).toBe(2)
		);
		await memberAction(a.page, HUGO, 'Nommer administrateur');
		await expectToast(a.page, 'Le membre est maintenant administrateur');
		await eventually(async () =>
			expect(
				await card(b.page, 'Studio Son')
					.getByRole('button', { name: 'Inviter un utilisateur' })
					.count()
			).toBe(1)
		);

		// B renames the team from its panel.
		await card(b.page, 'Studio Son').click();
		await b.page.waitForURL(/\/teams\/studio-son$/);
		const name = b.page.locator('#team_name');
		await name.fill('Studio Musique');
		await name.press('Enter');
		await expectToast(b.page, 'Équipe mise à jour avec succès');
		// Owner-only: B sees no transfer option on A's row (A owns the team: no options at all).
		expect(
			await b.page
				.locator(`[data-testid="member-row"][data-email="${LEA}"]`)
				.getByRole('button', { name: 'Options du membre' })
				.count()
		).toBe(0);

		// A transfers ownership to B, then leaves.
		await eventually(async () =>
			expect(await a.page.locator('#team_name').inputValue()).toBe('Studio Musique')
		);
		await memberAction(a.page, HUGO, 'Transférer la propriété');
		await a.page.getByRole('button', { name: 'Confirmer le transfert' }).click();
		await expectToast(a.page, 'Propriété transférée avec succès');
		await a.page.waitForURL(/\/teams$/);
		await card(a.page, 'Studio Musique')
			.getByRole('button', { name: "Se supprimer de l'équipe" })
			.click();
		await a.page
			.locator('[data-testid="leave-team-confirm"]')
			.getByRole('button', { name: "Se supprimer de l'équipe" })
			.click();
		await expectToast(a.page, "Vous avez été retiré de l'équipe");
		await eventually(async () => expect(await card(a.page, 'Studio Musique').count()).toBe(0));
		await eventually(async () =>
			expect(await libraryTeams(a.page)).not.toContain('Studio Musique')
		);

		// B deletes the team: its root leaves B's library without a reload.
		await eventually(async () =>
			expect(await b.page.locator('[data-testid="member-row"]').count()).toBe(1)
		);
		await b.page.getByRole('button', { name: 'Zone de danger' }).click();
		await b.page.getByRole('button', { name: "Supprimer l'équipe" }).click();
		await b.page.getByRole('button', { name: 'Confirmer la suppression' }).click();
		await expectToast(b.page, 'Équipe supprimée avec succès');
		await b.page.waitForURL(/\/teams$/);
		await eventually(async () =>
			expect(await libraryTeams(b.page)).not.toContain('Studio Musique')
		);
		expect(await card(b.page, 'Studio Musique').count()).toBe(0);
	});

	it("refuses a plain member's direct requests, and the page offers only leaving", async () => {
		// Hugo is a plain member of the hostile team "equipe-piege".
		const b = await signedIn(HUGO, '/teams');
		await eventually(async () => expect(await card(b.page, 'Piège').count()).toBe(1));
		const piege = card(b.page, 'Piège');
		expect(await piege.getByRole('button', { name: 'Inviter un utilisateur' }).count()).toBe(0);
		expect(await piege.locator('[data-testid="member-avatar"]').count()).toBe(0);
		expect(await piege.getByRole('button', { name: "Se supprimer de l'équipe" }).count()).toBe(1);
		await piege.click();
		await expectToast(b.page, "Vous n'avez pas les permissions pour gérer cette équipe");
		expect(new URL(b.page.url()).pathname).toBe('/teams');

		expect(await direct(b.page, b.token, 'DELETE', '/team/equipe-piege')).toBe(403);
		expect(await direct(b.page, b.token, 'PUT', '/team/equipe-piege', { name: 'Pris' })).toBe(403);
		expect(
			await direct(b.page, b.token, 'POST', '/invitation', {
				team_identifier: 'equipe-piege',
				user_emails: ['x@y.fr']
			})
		).toBe(403);
		expect(await direct(b.page, b.token, 'DELETE', '/team/equipe-piege/members/4')).toBe(403);
		// The panel's address opened directly does not show the panel either.
		await b.page.goto(appUrl() + '/teams/equipe-piege');
		await eventually(async () =>
			expect(await b.page.locator('[data-testid="team-missing"]').textContent()).toContain(
				"Vous n'avez pas les permissions"
			)
		);
		expect(await b.page.locator('[data-testid="team-panel"]').count()).toBe(0);
	});

	it('refuses a declined invitation accepted afterwards', async () => {
		const lea = await signedIn(LEA, '/teams');
		const invitation = lea.page.locator('[data-testid="received-invitation"]');
		await eventually(async () => expect(await invitation.count()).toBe(1));
		await invitation.getByRole('button', { name: 'Refuser' }).click();
		await expectToast(lea.page, 'Invitation refusée');
		await eventually(async () => expect(await invitation.count()).toBe(0));
		expect(await direct(lea.page, lea.token, 'POST', '/invitations/30/accept')).toBe(410);
	});
});

describe('hostile names', () => {
	it('shows team names, descriptions and member names as text', async () => {
		const owner = await signedIn('piege@norvane.test', '/teams/equipe-piege');
		const panel = owner.page.locator('[data-testid="team-panel"]');
		await eventually(async () => expect(await panel.count()).toBe(1));
		expect(await owner.page.locator('#team_name').inputValue()).toBe(
			'<b>Piège</b><script>x</script>'
		);
		expect(await owner.page.locator('#team_description').inputValue()).toContain('<img src=x');
		await eventually(async () =>
			expect(await owner.page.locator('[data-testid="member-name"]').allTextContents()).toContain(
				'<img src=x onerror="window.__pwned=1"> <script>window.__pwned=1</script>'
			)
		);
		expect(
			await card(owner.page, 'Piège').locator('[data-testid="team-card-name"]').textContent()
		).toBe('<b>Piège</b><script>x</script>');
		expect(await panel.locator('b, img, script').count()).toBe(0);

		// The invitation Léa received names the hostile owner and team as text.
		const lea = await signedIn(LEA, '/teams');
		const invitation = lea.page.locator('[data-testid="received-invitation"]');
		await eventually(async () =>
			expect(await invitation.textContent()).toContain(
				'<script>window.__pwned=1</script> vous invite'
			)
		);
		expect(await invitation.locator('img, script, b').count()).toBe(0);
		for (const page of [owner.page, lea.page]) {
			expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBe(
				undefined
			);
		}
	});
});

describe('organisation', () => {
	it('lets the owner add and remove a member; a member only reads and is refused', async () => {
		const owner = await signedIn('demo@norvane.test', '/organizations');
		const rows = owner.page.locator('[data-testid="organization-member"]');
		await eventually(async () => expect(await rows.count()).toBe(2));
		expect(await owner.page.locator('[data-testid="organization-seats"]').textContent()).toContain(
			'2 membres / 5 maximum'
		);

		// Removing oneself is refused on the page.
		await rows.filter({ hasText: 'demo@norvane.test' }).getByRole('button').click();
		await expectToast(owner.page, 'Vous ne pouvez pas vous supprimer vous-même');

		await owner.page.getByRole('button', { name: 'Ajouter' }).click();
		const form = owner.page.locator('[data-testid="add-org-member"]');
		await form.getByPlaceholder('Prénom').fill('Hugo');
		await form.getByPlaceholder('Nom', { exact: true }).fill('Petit');
		await form.getByRole('button', { name: 'Ajouter' }).click();
		await expectToast(owner.page, 'Tous les champs sont requis');
		await form.locator('input[type="email"]').fill(HUGO);
		await form.getByRole('button', { name: 'Ajouter' }).click();
		await expectToast(owner.page, 'Membre ajouté avec succès');
		await eventually(async () => expect(await rows.count()).toBe(3));
		expect(await form.count()).toBe(0);

		await rows
			.filter({ hasText: HUGO })
			.getByRole('button', { name: 'Supprimer Hugo Petit' })
			.click();
		await owner.page.getByRole('button', { name: 'Confirmer la suppression' }).click();
		await expectToast(owner.page, 'Membre supprimé avec succès');
		await eventually(async () => expect(await rows.count()).toBe(2));

		const member = await signedIn(LEA, '/organizations');
		await eventually(async () =>
			expect(await member.page.locator('[data-testid="organization-member"]').count()).toBe(2)
		);
		expect(await member.page.getByRole('button', { name: 'Ajouter' }).count()).toBe(0);
		expect(await member.page.locator('#organization_name').getAttribute('readonly')).not.toBeNull();
		expect(
			await direct(member.page, member.token, 'PUT', '/organization/norvane-demo', { name: 'Pris' })
		).toBe(403);
		expect(
			await direct(member.page, member.token, 'DELETE', '/organization/norvane-demo/members/1')
		).toBe(403);
	});

	it('says so when the user has no organisation', async () => {
		const camille = await signedIn('camille.martin@norvane.test', '/organizations');
		await eventually(async () =>
			expect(await camille.page.locator('[data-testid="no-organization"]').textContent()).toContain(
				'Aucune organisation'
			)
		);
	});
});
