import { render, screen } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => window.location.pathname + window.location.search
}));

import { navigate } from '$lib/platform/navigation';
import Page from './+page.svelte';

beforeEach(() => {
	localStorage.clear();
	history.replaceState(null, '', '/');
	vi.mocked(navigate).mockClear();
});

describe('start page', () => {
	it('shows the product name while it leads on', () => {
		render(Page);
		expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Norvane');
	});

	it.each([
		['with a session', 'tok', '/dashboard'],
		['without a session', null, '/login']
	])('leads on %s', async (_label, token, target) => {
		if (token) localStorage.setItem('authToken', token);
		render(Page);
		await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith(target, { replace: true }));
	});
});
