import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { navigate } from '$lib/platform/navigation';
import { fakeService, toastTexts } from '$lib/auth/fakeService';
import Page from './+page.svelte';

const BROKEN = [
	'Le mot de passe doit contenir plus de 7 caractères',
	'Le mot de passe doit contenir une majuscule',
	'Le mot de passe doit contenir un chiffre'
];

function brokenRules(): string[] {
	return [...document.querySelectorAll('[data-testid="password-rules"] li')].map((li) =>
		(li.textContent ?? '').replace('•', '').trim()
	);
}

let service: ReturnType<typeof fakeService>;

beforeEach(() => {
	localStorage.clear();
	document.body.innerHTML = '';
	document.cookie = 'registration_source=salon; Path=/';
	history.replaceState(null, '', '/register?referred_by_code=AMI%2042');
	service = fakeService({
		'POST /register': { status: 201, body: { message: 'ok' } },
		'POST /email-verification': { status: 200, body: { access_token: 'jeton' } },
		'GET /users/me': { status: 200, body: { id: 7, email: 'lea@exemple.fr' } },
		'GET /special_versions': { status: 200, body: [] }
	});
	vi.stubGlobal('fetch', service.fetch);
	vi.mocked(navigate).mockClear();
});

afterEach(() => {
	vi.unstubAllGlobals();
	document.cookie = 'registration_source=; Max-Age=0; Path=/';
});

describe('registration page', () => {
	it('goes from the address to the password, lists broken rules as the user types, and registers', async () => {
		render(Page);
		expect(document.title).toBe('Norvane - Register');
		const continuer = screen.getByRole('button', { name: 'Continuer' });
		expect(continuer).toBeDisabled();
		const email = screen.getByLabelText('Email');
		await fireEvent.input(email, { target: { value: '  lea@exemple.fr ' } });
		expect(continuer).toBeEnabled();
		await fireEvent.submit(email.closest('form')!);

		const password = await screen.findByPlaceholderText('Votre mot de passe');
		const submit = screen.getByRole('button', { name: "S'inscrire" });
		expect(submit).toBeDisabled();
		expect(brokenRules()).toEqual([]);

		for (const [typed, broken] of [
			['a', BROKEN],
			['abcdefgh', [BROKEN[1], BROKEN[2]]],
			['Abcdefgh', [BROKEN[2]]],
			['Abcdefg1', []]
		] as const) {
			await fireEvent.input(password, { target: { value: typed } });
			expect(brokenRules()).toEqual(broken);
			expect(password.getAttribute('aria-invalid')).toBe(broken.length ? 'true' : null);
			expect(submit).toHaveProperty('disabled', broken.length > 0);
		}

		await fireEvent.click(screen.getByRole('button', { name: 'Afficher le mot de passe' }));
		expect(password).toHaveAttribute('type', 'text');
		expect(screen.getByRole('button', { name: 'Masquer le mot de passe' })).toBeInTheDocument();

		await fireEvent.click(submit);
		await screen.findByTestId('email-verification');
		const [sent] = service.find('POST /register');
		expect(sent.search).toBe('?referred_by_code=AMI+42');
		expect(sent.body).toEqual({
			email: 'lea@exemple.fr',
			password: 'Abcdefg1',
			registration_source: 'salon'
		});
		expect(screen.getByTestId('verification-email')).toHaveTextContent('lea@exemple.fr');
		expect(screen.getByRole('button', { name: 'Renvoyer le code' })).toBeInTheDocument();
		expect(screen.queryByRole('heading', { name: "S'inscrire à Norvane" })).toBeNull();
	});

	it.each(['lea.exemple.fr', 'lea@exemple', 'lé a@exemple.fr'])(
		'stops at the first step on the malformed address %s, saying so next to the field',
		async (address) => {
			render(Page);
			const email = screen.getByLabelText('Email');
			await fireEvent.input(email, { target: { value: address } });
			await fireEvent.click(screen.getByRole('button', { name: 'Continuer' }));
			expect(screen.queryByPlaceholderText('Votre mot de passe')).toBeNull();
			expect(email).toHaveAttribute('aria-invalid', 'true');
			expect(email).toHaveAccessibleDescription(
				'Veuillez saisir une adresse email valide (ex : nom@exemple.fr).'
			);
			await fireEvent.input(email, { target: { value: 'lea@exemple.fr' } });
			expect(email).not.toHaveAttribute('aria-invalid');
			await fireEvent.click(screen.getByRole('button', { name: 'Continuer' }));
			await screen.findByPlaceholderText('Votre mot de passe');
			expect(service.find('POST /register')).toEqual([]);
		}
	);

	it('keeps the form when the service refuses, showing its message', async () => {
		service = fakeService({
			'POST /register': {
				status: 400,
				body: { detail: 'Un compte existe déjà avec cette adresse email' }
			}
		});
		vi.stubGlobal('fetch', service.fetch);
		render(Page);
		await fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'a@b.fr' } });
		await fireEvent.click(screen.getByRole('button', { name: 'Continuer' }));
		const password = await screen.findByPlaceholderText('Votre mot de passe');
		await fireEvent.input(password, { target: { value: 'Abcdefg1' } });
		await fireEvent.submit(password.closest('form')!);
		await waitFor(() =>
			expect(toastTexts()).toContain('Un compte existe déjà avec cette adresse email')
		);
		expect(screen.getByPlaceholderText('Votre mot de passe')).toHaveValue('Abcdefg1');
		expect(screen.queryByTestId('email-verification')).toBeNull();
	});
});
