import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dismissErrorsFromOtherPages, showToast } from './toast';

beforeEach(() => {
	vi.useFakeTimers();
	document.body.innerHTML = '';
});
afterEach(() => vi.useRealTimers());

const container = () => document.getElementById('norvane-toasts');

describe('showToast', () => {
	it('shows text as text unless HTML is allowed', () => {
		showToast('<img src=x onerror=alert(1)>', 'error');
		showToast('<strong>Gras</strong>', 'success', true);
		const messages = container()!.querySelectorAll('.toast-message');
		expect(messages[0].textContent).toBe('<img src=x onerror=alert(1)>');
		expect(messages[0].querySelector('img')).toBeNull();
		expect(messages[1].querySelector('strong')?.textContent).toBe('Gras');
	});

	it('defaults to "info", closes on "×" and removes the container with its last toast', async () => {
		showToast('Un');
		showToast('Deux', 'warning', false, 1000);
		const cards = container()!.querySelectorAll('[data-toast-kind]');
		expect([...cards].map((c) => c.getAttribute('data-toast-kind'))).toEqual(['info', 'warning']);
		(cards[0].querySelector('button') as HTMLButtonElement).click();
		await vi.advanceTimersByTimeAsync(300);
		expect(container()!.querySelectorAll('[data-toast-kind]')).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1000);
		expect(container()).toBeNull();
	});

	it('labels the close button', () => {
		showToast('Un');
		expect(container()!.querySelector('button')!.getAttribute('aria-label')).toBe(
			'Fermer la notification'
		);
	});
});

describe('toast limits', () => {
	const shown = () =>
		[...container()!.querySelectorAll('[data-toast-kind]')]
			.filter((card) => !card.classList.contains('opacity-0') || card.isConnected)
			.map((card) => card.querySelector('.toast-message')!.textContent);

	it('keeps at most three, dropping the oldest, and never stacks the same message', async () => {
		showToast('Un', 'error');
		showToast('Deux', 'error');
		showToast('Un', 'error');
		showToast('Un', 'info');
		showToast('Trois', 'error');
		await vi.advanceTimersByTimeAsync(300);
		expect(shown()).toEqual(['Deux', 'Un', 'Trois']);
	});

	it('restarts the timer of a repeated message instead of adding one', async () => {
		showToast('Panne', 'error', false, 1000);
		await vi.advanceTimersByTimeAsync(800);
		showToast('Panne', 'error', false, 1000);
		await vi.advanceTimersByTimeAsync(800);
		expect(shown()).toEqual(['Panne']);
		await vi.advanceTimersByTimeAsync(500);
		expect(container()).toBeNull();
	});

	it('drops the errors of a page left behind, not its other toasts nor the new page’s', async () => {
		history.replaceState(null, '', '/dashboard');
		showToast('Erreur ancienne', 'error');
		showToast('Sauvegardé !', 'success');
		history.replaceState(null, '', '/t/abc');
		showToast('Erreur nouvelle', 'error');
		dismissErrorsFromOtherPages('/t/abc');
		await vi.advanceTimersByTimeAsync(300);
		expect(shown()).toEqual(['Sauvegardé !', 'Erreur nouvelle']);
	});
});
