// Shared mode of the pane against the real stand-in (its own process, over
// HTTP): pinned conversations read-only, whole-JSON answers, the three-question
// limit and the service's rate limit.
import {
	cleanup,
	configure,
	fireEvent,
	render,
	screen,
	waitFor,
	within
} from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startStandinProcess, type StandinProcess } from '../../../tests/unit/standinProcess';

let standin: StandinProcess;
let AssistantPanel: typeof import('./components/AssistantPanel.svelte').default;
let store: typeof import('$lib/stores/currentTranscription.svelte').currentTranscriptionStore;

// The stand-in answers over HTTP on a machine busy with other work: wait longer than the default.
configure({ asyncUtilTimeout: 5000 });

beforeAll(async () => {
	standin = await startStandinProcess();
	window.__NORVANE_SETTINGS__ = { apiBaseUrl: standin.base };
	// Loaded after the settings, which are read once.
	AssistantPanel = (await import('./components/AssistantPanel.svelte')).default;
	store = (await import('$lib/stores/currentTranscription.svelte')).currentTranscriptionStore;
});
afterAll(() => standin?.stop());
beforeEach(async () => {
	await standin.call('POST', '/__control/reset');
	await standin.call('POST', '/__control/assistant', { body: { chunkDelayMs: 1 } });
	await standin.call('POST', '/__control/assistant/share', {
		body: { identifier: 'demo-reunion-equipe', show_pinned_chats: true }
	});
	store.id = 'demo-reunion-equipe';
	store.content = { identifier: 'demo-reunion-equipe', infos: { title: 'Réunion' } };
});
afterEach(() => {
	cleanup();
	document.getElementById('norvane-toasts')?.remove();
});

const share = { show_pinned_chats: true };
const input = () => screen.getByTestId('question-input') as HTMLTextAreaElement;

async function ask(text: string) {
	await fireEvent.input(input(), { target: { value: text } });
	await fireEvent.keyDown(input(), { key: 'Enter' });
	await waitFor(() => expect(screen.getByTestId('assistant').dataset.busy).toBe('false'));
}

describe('shared mode', () => {
	it('lists pinned conversations only, opened read-only, without controls', async () => {
		render(AssistantPanel, { shared: true, share_parameters: share });
		const pinned = await screen.findByTestId('pinned-conversations');
		expect(
			within(pinned)
				.getAllByTestId('conversation-title')
				.map((e) => e.textContent)
		).toEqual(['Points clés de la réunion']);
		expect(screen.queryByTestId('recent-conversations')).toBeNull();
		expect(screen.queryByTestId('quick-actions')).toBeNull();
		expect(screen.queryByTestId('pin-conversation')).toBeNull();
		await fireEvent.click(within(pinned).getByText('Points clés de la réunion'));
		await screen.findByTestId('read-only');
		expect(screen.getByText('Mode lecture seule')).toBeInTheDocument();
		expect(screen.queryByTestId('question-input')).toBeNull();
		await fireEvent.click(screen.getByText('Commencer une nouvelle conversation'));
		expect(screen.getByTestId('assistant').dataset.view).toBe('home');
	});

	it('does not load conversations when the share hides them', async () => {
		render(AssistantPanel, { shared: true, share_parameters: { show_pinned_chats: false } });
		await new Promise((r) => setTimeout(r, 200));
		expect(screen.queryByTestId('pinned-conversations')).toBeNull();
	});

	it('stops at three questions with the limit text', async () => {
		render(AssistantPanel, { shared: true, share_parameters: share });
		await ask('Première question ?');
		expect(screen.getByTestId('shared-remaining').textContent).toContain('Questions restantes : 2');
		expect(screen.getAllByTestId('answer-markdown')).toHaveLength(1);
		await ask('Deuxième ?');
		expect(screen.getByTestId('shared-remaining').textContent).toContain('Questions restantes : 1');
		await ask('Troisième ?');
		expect(screen.getAllByTestId('answer-markdown')).toHaveLength(3);
		expect(screen.getByTestId('shared-limit').textContent).toContain(
			'Limite de questions atteinte pour le mode partagé.'
		);
		expect(input().disabled).toBe(true);
		expect(input().placeholder).toBe('Limite atteinte');
		const chats = (await standin.call('GET', '/__control/chats')).data as Array<{
			shared: boolean;
			messages: Array<{ role: string }>;
		}>;
		const mine = chats.filter((c) => c.shared);
		expect(mine).toHaveLength(1);
		expect(mine[0].messages.filter((m) => m.role === 'user')).toHaveLength(3);
	});

	it('turns the rate limit into a message and gives the question back', async () => {
		await standin.call('POST', '/__control/assistant', { body: { sharedRateLimit: 1 } });
		render(AssistantPanel, { shared: true, share_parameters: share });
		await ask('Une ?');
		await ask('Deux ?');
		await waitFor(() =>
			expect(document.getElementById('norvane-toasts')?.textContent).toContain('Trop de questions')
		);
		expect(input().value).toBe('Deux ?');
		expect(screen.getByTestId('shared-remaining').textContent).toContain('Questions restantes : 2');
	});
});
