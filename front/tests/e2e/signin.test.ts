/// <reference types="node" />
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { appUrl, eventually, standin, standinUrl, toastMessages } from './support/browser';
import { browserSuite } from './support/suite';

interface Mail {
	kind: 'verification' | 'password_reset';
	email: string;
	code: string;
	link: string;
}

interface SeenRequest {
	method: string;
	path: string;
	query: string;
	body: unknown;
}

const suite = browserSuite();
let context: BrowserContext;
let page: Page;
let visited: string[];

beforeEach(async () => {
	context = await suite.context();
	page = await context.newPage();
	visited = [];
	page.on('framenavigated', (frame) => {
		if (frame === page.mainFrame()) visited.push(pathOf(frame.url()));
	});
});

function pathOf(href: string): string {
	const url = new URL(href);
	return url.pathname + url.search;
}

const path = () => pathOf(page.url());

async function serviceState(): Promise<{ mail: Mail[]; requests: SeenRequest[] }> {
	return (await standin.state()) as unknown as { mail: Mail[]; requests: SeenRequest[] };
}

async function lastMail(email: string, kind: Mail['kind']): Promise<Mail> {
	return eventually(async () => {
		const mail = (await serviceState()).mail.filter((m) => m.email === email && m.kind === kind);
		expect(mail.length).toBeGreaterThan(0);
		return mail[mail.length - 1];
	});
}

async function registerThroughService(email: string, password: string): Promise<void> {
	const response = await fetch(standinUrl() + '/register', {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ email, password, registration_source: null })
	});
	expect(response.status).toBe(201);
}

async function signIn(email: string, password: string): Promise<void> {
	await page.getByLabel('Adresse email').fill(email);
	await page.getByLabel('Mot de passe', { exact: true }).fill(password);
	await page.getByRole('button', { name: 'Connexion' }).click();
}

const token = () => page.evaluate(() => localStorage.getItem('authToken'));

describe('registration', () => {
	it('registers with the kept source, verifies the mailed code and opens the welcome dashboard', async () => {
		// A first visit from a campaign; the registration happens later without the query.
		await page.goto(appUrl() + '/login?utm_source=salon');
		await page.getByRole('heading', { name: 'Connexion à votre espace' }).waitFor();
		await page.goto(appUrl() + '/register?referred_by_code=AMI42');
		await expect.poll(() => page.title()).toBe('Norvane - Register');

		await page.getByLabel('Email').fill('lea@exemple.fr');
		await page.getByLabel('Email').press('Enter');
		const password = page.getByPlaceholder('Votre mot de passe');
		await password.pressSequentially('abc');
		await expect
			.poll(() => page.getByTestId('password-rules').locator('li').allTextContents())
			.toHaveLength(3);
		await password.fill('Bienvenue2026');
		await expect.poll(() => page.getByTestId('password-rules').locator('li').count()).toBe(0);
		await password.press('Enter');

		await page.getByTestId('email-verification').waitFor();
		expect(await page.getByTestId('verification-email').textContent()).toContain('lea@exemple.fr');
		const sent = (await serviceState()).requests.find((r) => r.path === '/register');
		expect(sent?.query).toBe('?referred_by_code=AMI42');
		expect(sent?.body).toEqual({
			email: 'lea@exemple.fr',
			password: 'Bienvenue2026',
			registration_source: 'salon'
		});

		const { code } = await lastMail('lea@exemple.fr', 'verification');
		await page.getByLabel(/code/).fill(code);
		await page.getByRole('button', { name: 'Valider' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		expect(path()).toBe('/dashboard?welcome=true');
		expect(await token()).toBeTruthy();
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('lea@exemple.fr');
		expect(await toastMessages(page)).toContain('Email vérifié avec succès');
	});

	it('verifies from the e-mail link "/register/<code>"', async () => {
		await registerThroughService('noe@exemple.fr', 'Bienvenue2026');
		const { link } = await lastMail('noe@exemple.fr', 'verification');
		await page.goto(appUrl() + link);
		await page.getByTestId('email-verification').waitFor();
		expect(await page.getByRole('button', { name: 'Renvoyer le code' }).count()).toBe(0);
		await page.getByRole('button', { name: 'Valider' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		expect(path()).toBe('/dashboard?welcome=true');
		expect(await token()).toBeTruthy();
	});
});

describe('sign-in', () => {
	it('lands on "/dashboard?redirect=…" and then on the remembered page', async () => {
		await page.goto(appUrl() + '/dashboard?tab=record');
		await page.waitForURL((url) => url.pathname === '/login');
		await expect.poll(() => page.title()).toBe('Norvane - Login');
		await signIn('demo@norvane.test', 'Norvane2026');
		await eventually(() => expect(path()).toBe('/dashboard?tab=record'));
		expect(visited).toContain('/dashboard?redirect=' + encodeURIComponent('/dashboard?tab=record'));
		expect(await token()).toBeTruthy();
		await expect
			.poll(() => page.getByTestId('signed-in-email').textContent())
			.toBe('demo@norvane.test');
	});

	it('shows the service text, or "Identifiants incorrects", for a wrong password and stays', async () => {
		await page.goto(appUrl() + '/login');
		await signIn('demo@norvane.test', 'Mauvais1');
		await eventually(async () =>
			expect(await toastMessages(page)).toEqual(['Email ou mot de passe incorrect'])
		);
		expect(path()).toBe('/login');
		expect(await token()).toBeNull();

		await standin.force({ path: '/login', method: 'POST', status: 401, body: {}, times: 1 });
		await page.getByRole('button', { name: 'Connexion' }).click();
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Identifiants incorrects')
		);
		expect(path()).toBe('/login');
		expect(await page.getByLabel('Adresse email').inputValue()).toBe('demo@norvane.test');
	});

	it('continues an unverified account with the verification step, its address and a resend button', async () => {
		await registerThroughService('ines@exemple.fr', 'Bienvenue2026');
		await page.goto(appUrl() + '/login');
		await signIn('ines@exemple.fr', 'Bienvenue2026');
		await page.getByTestId('email-verification').waitFor();
		expect(await page.getByTestId('verification-email').textContent()).toContain('ines@exemple.fr');
		expect(path()).toBe('/login');

		await page.getByRole('button', { name: 'Renvoyer le code' }).click();
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Un email de vérification a été envoyé')
		);
		const second = await eventually(async () => {
			const mail = (await serviceState()).mail.filter((m) => m.email === 'ines@exemple.fr');
			expect(mail.length).toBe(2);
			return mail[1];
		});
		expect(second.code).toMatch(/^\d{6}$/);
		await page.getByLabel(/code/).fill(second.code);
		await page.getByRole('button', { name: 'Valider' }).click();
		await page.waitForURL((url) => url.pathname === '/dashboard');
		expect(path()).toBe('/dashboard?welcome=true');
	});
});

describe('password reset', () => {
	it('the forgotten-password dialog sends the request and closes', async () => {
		await page.goto(appUrl() + '/login');
		await page.getByRole('link', { name: 'Mot de passe oublié?' }).click();
		const dialog = page.getByRole('dialog', { name: 'Mot de passe oublié?' });
		await dialog.waitFor();
		await dialog.getByPlaceholder('Votre adresse email').fill('demo@norvane.test');
		await dialog.getByRole('button', { name: 'Envoyer le lien' }).click();
		await dialog.waitFor({ state: 'detached' });
		expect(await toastMessages(page)).toContain(
			'Un email de réinitialisation a été envoyé à votre adresse'
		);
		const mail = await lastMail('demo@norvane.test', 'password_reset');
		expect(mail.link).toContain('checkCode=' + mail.code);

		await page.goto(appUrl() + '/login#forgot-password');
		await page.getByRole('dialog', { name: 'Mot de passe oublié?' }).waitFor();
		await page.keyboard.press('Escape');
		await page.getByRole('dialog').waitFor({ state: 'detached' });
		expect(new URL(page.url()).hash).toBe('');
	});

	it('"/pwdreset" without "checkCode" returns to the sign-in page with the parameter message', async () => {
		// Every toast shown, kept: on a slow start the page can take longer to load
		// than the toast stays up.
		await page.addInitScript(() => {
			const w = window as unknown as { __toastsShown: string[] };
			w.__toastsShown = [];
			new MutationObserver((changes) => {
				for (const node of changes.flatMap((change) => [...change.addedNodes])) {
					if (!(node instanceof Element)) continue;
					for (const text of node.querySelectorAll('.toast-message'))
						w.__toastsShown.push(text.textContent ?? '');
				}
			}).observe(document, { subtree: true, childList: true });
		});
		await page.goto(appUrl() + '/pwdreset?email=demo%40norvane.test');
		await page.waitForURL((url) => url.pathname === '/login');
		const shown = () =>
			page.evaluate(() => [
				...new Set((window as unknown as { __toastsShown: string[] }).__toastsShown)
			]);
		await eventually(async () =>
			expect(await shown()).toEqual([
				'Paramètres invalides pour la réinitialisation du mot de passe.'
			])
		);
	});

	it('refuses mismatching passwords locally, then resets with the mailed code', async () => {
		await fetch(standinUrl() + '/password/reset/request', {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ email: 'demo@norvane.test' })
		});
		const { link } = await lastMail('demo@norvane.test', 'password_reset');
		// The page's clock jumps over the pause shown after the reset.
		await page.clock.install();
		await page.goto(appUrl() + link);
		await page.getByLabel('Nouveau mot de passe').fill('Nouveau2027');
		await page.getByLabel('Confirmer le mot de passe').fill('Nouveau2028');
		expect(await page.getByTestId('password-match').textContent()).toContain(
			'Les mots de passe ne correspondent pas'
		);
		const button = page.getByRole('button', { name: 'Réinitialiser le mot de passe' });
		expect(await button.isDisabled()).toBe(true);
		// Enter does not submit past the disabled button either.
		await page.getByLabel('Confirmer le mot de passe').press('Enter');
		await page.waitForTimeout(300);
		expect(path()).toBe(pathOf(appUrl() + link));
		expect((await serviceState()).requests.some((r) => r.path === '/password/reset')).toBe(false);

		await page.getByLabel('Confirmer le mot de passe').fill('Nouveau2027');
		const reset = page.waitForResponse((response) => response.url().endsWith('/password/reset'));
		await button.click();
		await reset;
		await page.clock.runFor(3000);
		await page.waitForURL((url) => url.pathname === '/login', { timeout: 15000 });
		expect(await toastMessages(page)).toContain(
			'Votre mot de passe a été réinitialisé avec succès'
		);
		await signIn('demo@norvane.test', 'Nouveau2027');
		await page.waitForURL((url) => url.pathname === '/dashboard');
	});
});

describe('sign-out page', () => {
	it('"/logout" leads to the sign-in page', async () => {
		await page.goto(appUrl() + '/logout');
		await page.waitForURL((url) => url.pathname === '/login');
	});
});
