import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));
vi.mock('$app/navigation', () => ({ replaceState: vi.fn(), goto: vi.fn() }));

import { navigate } from '$lib/platform/navigation';
import { fakeService, toastTexts, type FakeAnswer } from '$lib/auth/fakeService';
import { absentMobileShell, resetEnvironment, setMobileShell } from '$lib/platform/environment';
import Page from './+page.svelte';

const USER = { 'GET /users/me': { status: 200, body: { id: 1, email: 'demo@norvane.test' } } };
const VERSIONS = { 'GET /special_versions': { status: 200, body: [] } };

let service: ReturnType<typeof fakeService>;

function serve(login: FakeAnswer, extra: Record<string, FakeAnswer> = {}) {
	service = fakeService({
		'POST /login': login,
		'POST /login/app': login,
		...USER,
		...VERSIONS,
		...extra
	});
	vi.stubGlobal('fetch', service.fetch);
}

async function signInWith(email: string, password: string) {
	await fireEvent.input(screen.getByLabelText('Adresse email'), { target: { value: email } });
	await fireEvent.input(screen.getByLabelText('Mot de passe'), { target: { value: password } });
	await fireEvent.click(screen.getByRole('button', { name: 'Connexion' }));
}

beforeEach(() => {
	localStorage.clear();
	document.body.innerHTML = '';
	history.replaceState(null, '', '/login');
	vi.mocked(navigate).mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	setMobileShell(absentMobileShell);
	resetEnvironment();
});

describe('sign-in page', () => {
	it.each([
		['/login?redirect=%2Fteams%3Ftab%3D2', '/dashboard?redirect=%2Fteams%3Ftab%3D2'],
		['/login', '/dashboard'],
		['/login?redirect=https%3A%2F%2Fevil.example%2F', '/dashboard'],
		['/login?redirect=%2F%2Fevil.example', '/dashboard']
	])('%s: stores the token, fetches the user and opens %s', async (start, target) => {
		history.replaceState(null, '', start);
		serve({ status: 200, body: { access_token: 'jeton-1' } });
		render(Page);
		await signInWith(' demo@norvane.test ', 'Norvane2026');
		await waitFor(() => expect(navigate).toHaveBeenCalledWith(target));
		expect(localStorage.getItem('authToken')).toBe('jeton-1');
		expect(service.find('GET /users/me')[0].headers.get('Authorization')).toBe('Bearer jeton-1');
		expect(service.find('POST /login')[0].body).toEqual({
			email: 'demo@norvane.test',
			password: 'Norvane2026',
			remember_me: false
		});
	});

	it('fills the address from the query and sends "Se souvenir de moi"', async () => {
		history.replaceState(null, '', '/login?email=lea%40exemple.fr');
		serve({ status: 200, body: { access_token: 't' } });
		render(Page);
		await waitFor(() =>
			expect(screen.getByLabelText('Adresse email')).toHaveValue('lea@exemple.fr')
		);
		await fireEvent.click(screen.getByLabelText('Se souvenir de moi'));
		await fireEvent.input(screen.getByLabelText('Mot de passe'), { target: { value: 'x' } });
		await fireEvent.click(screen.getByRole('button', { name: 'Connexion' }));
		await waitFor(() => expect(service.find('POST /login')).toHaveLength(1));
		expect(service.find('POST /login')[0].body).toMatchObject({ remember_me: true });
	});

	it('uses the never-expiring sign-in inside the mobile shell', async () => {
		setMobileShell({
			...absentMobileShell,
			isNativePlatform: () => true,
			preferences: {
				get: async (k) => localStorage.getItem(k),
				set: async (k, v) => localStorage.setItem(k, v),
				remove: async (k) => localStorage.removeItem(k),
				clear: async () => localStorage.clear()
			}
		});
		serve({ status: 200, body: { access_token: 'mobile' } });
		render(Page);
		expect(screen.queryByText("Retour à l'accueil")).toBeNull();
		await signInWith('demo@norvane.test', 'Norvane2026');
		await waitFor(() => expect(navigate).toHaveBeenCalledWith('/dashboard'));
		expect(service.find('POST /login')).toHaveLength(0);
		expect(service.find('POST /login/app')[0].body).toEqual({
			email: 'demo@norvane.test',
			password: 'Norvane2026',
			never_expire: true
		});
	});

	it('shows errors next to blank fields without asking the service', async () => {
		serve({ status: 500 });
		render(Page);
		await fireEvent.click(screen.getByRole('button', { name: 'Connexion' }));
		expect(screen.getByText('Veuillez saisir votre adresse email')).toBeInTheDocument();
		expect(screen.getByText('Veuillez saisir votre mot de passe')).toBeInTheDocument();
		expect(service.seen).toHaveLength(0);
	});

	it.each([
		[{ detail: 'Email ou mot de passe incorrect' }, 'Email ou mot de passe incorrect'],
		[{}, 'Identifiants incorrects'],
		[{ detail: { message: 'Compte inconnu' } }, 'Compte inconnu']
	])('a 401 answered %j shows "%s" and stays', async (body, text) => {
		serve({ status: 401, body });
		render(Page);
		await signInWith('demo@norvane.test', 'faux');
		await waitFor(() => expect(toastTexts()).toEqual([text]));
		expect(navigate).not.toHaveBeenCalled();
		expect(localStorage.getItem('authToken')).toBeNull();
		expect(screen.getByRole('button', { name: 'Connexion' })).toBeEnabled();
	});

	it.each([
		[{ banned: true }, ['{"banned":true}', 'Votre compte a été suspendu.']],
		[{ banned: true, message: 'Compte suspendu pour abus' }, ['Compte suspendu pour abus']]
	])('a banned account answered %j shows %j', async (detail, texts) => {
		serve({ status: 403, body: { detail } });
		render(Page);
		await signInWith('demo@norvane.test', 'Norvane2026');
		await waitFor(() => expect(toastTexts()).toEqual(texts));
		expect(screen.getByRole('heading', { name: 'Connexion à votre espace' })).toBeInTheDocument();
	});

	it('continues a disabled account with the e-mail verification for the typed address', async () => {
		serve(
			{ status: 403, body: { detail: { disabled: true, message: 'Adresse non vérifiée' } } },
			{ 'POST /email-verification/resend': { status: 204 } }
		);
		render(Page);
		await signInWith('lea@exemple.fr', 'Abcdefg1');
		await screen.findByTestId('email-verification');
		expect(screen.getByTestId('verification-email')).toHaveTextContent('lea@exemple.fr');
		expect(screen.queryByLabelText('Mot de passe')).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Renvoyer le code' }));
		await waitFor(() =>
			expect(service.find('POST /email-verification/resend')[0]?.body).toEqual({
				email: 'lea@exemple.fr'
			})
		);
		await waitFor(() => expect(toastTexts()).toContain('Un email de vérification a été envoyé'));
	});

	it('keeps Tab inside the forgotten-password dialog and closes it with Escape', async () => {
		serve({ status: 500 });
		render(Page);
		const link = screen.getByRole('link', { name: 'Mot de passe oublié?' });
		link.focus();
		await fireEvent.click(link);
		const dialog = await screen.findByRole('dialog');
		const close = screen.getByRole('button', { name: 'Fermer' });
		const send = screen.getByRole('button', { name: 'Envoyer le lien' });
		await waitFor(() => expect(screen.getByPlaceholderText('Votre adresse email')).toHaveFocus());
		send.focus();
		await fireEvent.keyDown(send, { key: 'Tab' });
		expect(close).toHaveFocus();
		await fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
		expect(send).toHaveFocus();
		await fireEvent.keyDown(send, { key: 'Escape' });
		expect(dialog).not.toBeInTheDocument();
		expect(link).toHaveFocus();
	});

	it('opens the forgotten-password dialog from "#forgot-password" and sends the request', async () => {
		history.replaceState(null, '', '/login#forgot-password');
		serve({ status: 500 }, { 'POST /password/reset/request': { status: 204 } });
		render(Page);
		const dialog = await screen.findByRole('dialog', { name: 'Mot de passe oublié?' });
		const send = screen.getByRole('button', { name: 'Envoyer le lien' });
		await fireEvent.click(send);
		expect(toastTexts()).toEqual(['Veuillez entrer votre adresse email']);
		expect(service.seen).toHaveLength(0);
		await fireEvent.input(screen.getByPlaceholderText('Votre adresse email'), {
			target: { value: 'demo@norvane.test' }
		});
		await fireEvent.click(send);
		await waitFor(() => expect(dialog).not.toBeInTheDocument());
		expect(service.find('POST /password/reset/request')[0].body).toEqual({
			email: 'demo@norvane.test'
		});
		expect(toastTexts()).toContain('Un email de réinitialisation a été envoyé à votre adresse');
		await fireEvent.click(screen.getByRole('link', { name: 'Mot de passe oublié?' }));
		expect(screen.getByPlaceholderText('Votre adresse email')).toHaveValue('');
	});
});
