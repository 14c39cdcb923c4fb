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

let service: ReturnType<typeof fakeService>;

beforeEach(() => {
	document.body.innerHTML = '';
	vi.mocked(navigate).mockClear();
	service = fakeService({ 'POST /password/reset': { status: 204 } });
	vi.stubGlobal('fetch', service.fetch);
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

function checklist(): Record<string, string | null> {
	return Object.fromEntries(
		[...document.querySelectorAll('[data-testid="password-checklist"] li')].map((li) => [
			(li.textContent ?? '').split(' : ')[0].trim(),
			li.getAttribute('data-met')
		])
	);
}

describe('password reset page', () => {
	it.each(['/pwdreset', '/pwdreset?email=a%40b.fr', '/pwdreset?checkCode=123'])(
		'%s: returns to the sign-in page with the parameter message',
		async (start) => {
			history.replaceState(null, '', start);
			render(Page);
			await waitFor(() => expect(navigate).toHaveBeenCalledWith('/login', { replace: true }));
			expect(toastTexts()).toEqual([
				'Paramètres invalides pour la réinitialisation du mot de passe.'
			]);
		}
	);

	it('follows the rules and the match as the user types, and refuses different passwords', async () => {
		history.replaceState(null, '', '/pwdreset?email=demo%40norvane.test&checkCode=424242');
		render(Page);
		const password = screen.getByLabelText('Nouveau mot de passe');
		const confirmation = screen.getByLabelText('Confirmer le mot de passe');
		const button = screen.getByRole('button', { name: 'Réinitialiser le mot de passe' });
		expect(screen.getByPlaceholderText('Entrez votre nouveau mot de passe')).toBe(password);
		expect(screen.getByPlaceholderText('Confirmez votre nouveau mot de passe')).toBe(confirmation);
		expect(button).toBeDisabled();

		await fireEvent.input(password, { target: { value: 'abc1' } });
		expect(checklist()).toEqual({
			'Au moins 8 caractères': 'false',
			'Une lettre majuscule': 'false',
			'Un chiffre': 'true'
		});
		await fireEvent.input(password, { target: { value: 'Nouveau2027' } });
		expect(Object.values(checklist())).toEqual(['true', 'true', 'true']);

		await fireEvent.input(confirmation, { target: { value: 'Nouveau2028' } });
		expect(screen.getByTestId('password-match')).toHaveTextContent(
			'Les mots de passe ne correspondent pas'
		);
		expect(button).toBeDisabled();
		await fireEvent.submit(button.closest('form')!);
		expect(toastTexts()).toEqual(['Les mots de passe ne sont pas identiques']);
		expect(service.seen).toHaveLength(0);

		vi.useFakeTimers();
		await fireEvent.input(confirmation, { target: { value: 'Nouveau2027' } });
		expect(screen.getByTestId('password-match')).toHaveTextContent(
			'Les mots de passe correspondent'
		);
		await fireEvent.click(button);
		await vi.waitFor(() => expect(service.seen).toHaveLength(1));
		expect(service.seen[0].body).toEqual({
			email: 'demo@norvane.test',
			code: '424242',
			new_password: 'Nouveau2027'
		});
		expect(screen.getByRole('button', { name: 'Réinitialisation en cours...' })).toBeDisabled();
		await vi.advanceTimersByTimeAsync(2900);
		expect(navigate).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(200);
		expect(navigate).toHaveBeenCalledWith('/login');
		expect(toastTexts()).toContain('Votre mot de passe a été réinitialisé avec succès');
	});
});
