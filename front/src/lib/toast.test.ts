import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast } from './toast';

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
