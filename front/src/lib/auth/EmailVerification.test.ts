import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { loadPage, navigate } from '$lib/platform/navigation';
import { userStore } from '$lib/stores/user.svelte';
import EmailVerification from './EmailVerification.svelte';
import { reportSignUpConversion } from './conversion';
import { fakeService, toastTexts, type FakeAnswer } from './fakeService';

let service: ReturnType<typeof fakeService>;

function serve(verification: FakeAnswer, extra: Record<string, FakeAnswer> = {}) {
	service = fakeService({
		'POST /email-verification': verification,
		'GET /users/me': { status: 200, body: { id: 3, email: 'lea@exemple.fr' } },
		'GET /special_versions': { status: 200, body: [] },
		...extra
	});
	vi.stubGlobal('fetch', service.fetch);
}

// The error next to the code field (toasts are alerts too).
const inlineError = () => document.getElementById('verification-code-error');

async function enterCode(code: string) {
	await fireEvent.input(screen.getByLabelText(/code/), { target: { value: code } });
	await fireEvent.click(screen.getByRole('button', { name: 'Valider' }));
}

beforeEach(() => {
	localStorage.clear();
	document.body.innerHTML = '';
	history.replaceState(null, '', '/register');
	vi.mocked(navigate).mockClear();
	vi.mocked(loadPage).mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	userStore.reset();
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	delete window.gtag;
});

describe('e-mail verification', () => {
	it('verifies the code, stores the session and opens the welcome dashboard', async () => {
		serve({ status: 200, body: { access_token: 'jeton-v' } });
		render(EmailVerification, { email: 'lea@exemple.fr', welcomeDelayMs: 0 });
		const valider = screen.getByRole('button', { name: 'Valider' });
		expect(valider).toBeDisabled();
		await enterCode(' 123456 ');
		await waitFor(() => expect(navigate).toHaveBeenCalledWith('/dashboard?welcome=true'));
		const [sent] = service.find('POST /email-verification');
		expect(sent.body).toEqual({ code: '123456' });
		expect(sent.headers.get('x-client-source')).toBe('web');
		expect(localStorage.getItem('authToken')).toBe('jeton-v');
		expect(userStore.data?.email).toBe('lea@exemple.fr');
		expect(toastTexts()).toEqual(['Email vérifié avec succès']);
		await waitFor(() => expect(screen.queryByTestId('email-verification')).toBeNull());
	});

	it('shows a refused code in its error text and stays', async () => {
		serve({ status: 400, body: { detail: 'Code de vérification invalide ou expiré' } });
		render(EmailVerification, { email: 'lea@exemple.fr' });
		await enterCode('000000');
		await waitFor(() =>
			expect(inlineError()).toHaveTextContent('Code de vérification invalide ou expiré')
		);
		expect(screen.getByLabelText(/code/)).toHaveValue('000000');
		expect(navigate).not.toHaveBeenCalled();
		expect(localStorage.getItem('authToken')).toBeNull();
	});

	it('while changing address, updates the user and signs out to the sign-in page for the new one', async () => {
		serve({ status: 200, body: { message: 'ok' } });
		userStore.data = { id: 3, email: 'ancienne@exemple.fr' };
		localStorage.setItem('authToken', 'avant');
		render(EmailVerification, {
			email: 'nouvelle@exemple.fr',
			newEmail: 'nouvelle@exemple.fr',
			backHomeLink: false
		});
		expect(screen.getByText('nouvelle adresse mail')).toBeInTheDocument();
		expect(screen.queryByText("Retour à l'accueil")).toBeNull();
		await enterCode('654321');
		await waitFor(() =>
			expect(loadPage).toHaveBeenCalledWith('/login?email=nouvelle%40exemple.fr')
		);
		expect(localStorage.getItem('authToken')).toBeNull();
	});

	it('without an address offers no resend, and "Je ne trouve pas le mail" gives advice', async () => {
		serve({ status: 500 });
		render(EmailVerification, { code: 'ABC' });
		expect(screen.getByLabelText(/code/)).toHaveValue('ABC');
		expect(screen.queryByRole('button', { name: 'Renvoyer le code' })).toBeNull();
		expect(screen.getByText("Retour à l'accueil")).toBeInTheDocument();
		await fireEvent.click(screen.getByRole('button', { name: 'Je ne trouve pas le mail' }));
		expect(toastTexts()).toEqual(['Vérifiez votre dossier de spams ou courriers indésirables.']);
	});

	it('puts a failed resend in the error text', async () => {
		serve(
			{ status: 500 },
			{
				'POST /email-verification/resend': {
					status: 400,
					body: { detail: 'Cette adresse email est déjà vérifiée' }
				}
			}
		);
		render(EmailVerification, { email: 'lea@exemple.fr' });
		await fireEvent.click(screen.getByRole('button', { name: 'Renvoyer le code' }));
		await waitFor(() =>
			expect(inlineError()).toHaveTextContent('Cette adresse email est déjà vérifiée')
		);
	});
});

describe('sign-up conversion', () => {
	it('is reported only with both a target and the advertising tag on the page', () => {
		const tag = vi.fn();
		expect(reportSignUpConversion('')).toBe(false);
		expect(reportSignUpConversion('AW-1/abc')).toBe(false);
		window.gtag = tag;
		expect(reportSignUpConversion('')).toBe(false);
		expect(tag).not.toHaveBeenCalled();
		expect(reportSignUpConversion('AW-1/abc')).toBe(true);
		expect(tag).toHaveBeenCalledWith('event', 'conversion', { send_to: 'AW-1/abc' });
	});
});
