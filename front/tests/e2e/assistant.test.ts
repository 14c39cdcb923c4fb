/// <reference types="node" />
// The assistant pane in Chromium against the stand-in: streamed answers,
// Markdown, a tool that renames a speaker, the conversation list, quick
// actions, the automatic action, failures and a hostile answer.
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import {
	appUrl,
	control,
	eventually,
	hostCalls,
	standin,
	storeToken,
	toastMessages
} from './support/browser';
import { browserSuite } from './support/suite';

const suite = browserSuite();
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
	await control('POST', 'assistant', { chunkDelayMs: 60 });
});

interface StoredChat {
	identifier: string;
	transcription_identifier: string;
	messages: Array<{ role: string; content: string }>;
}
const storedChats = () => control('GET', 'chats') as Promise<StoredChat[]>;

async function open(path: string, options: { desktopHost?: boolean; email?: string } = {}) {
	context = await suite.context({ desktopHost: options.desktopHost });
	page = await context.newPage();
	await page.setViewportSize({ width: 1280, height: 860 });
	page.on('pageerror', (error) => console.error('page error:', error));
	await storeToken(page, await standin.token(options.email));
	await page.goto(appUrl() + path);
	await page.getByTestId('assistant').waitFor({ timeout: 15000 });
}

const assistant = () => page.getByTestId('assistant');
const input = () => assistant().getByTestId('question-input');

async function ask(question: string) {
	await input().fill(question);
	await input().press('Enter');
}

const lastAnswer = () => assistant().locator('[data-role="assistant"]').last();

describe('streamed answers', () => {
	it('grow chunk by chunk, keep a split character whole and end as Markdown', async () => {
		// Each chunk waits for the test: the page shows it before the next one comes.
		await control('POST', 'assistant', { stepped: true });
		await open('/t/demo-reunion-equipe');
		// Every state the streaming text goes through, recorded in the page.
		await page.evaluate(() => {
			const w = window as unknown as { __states: string[] };
			w.__states = [];
			new MutationObserver(() => {
				const text = document.querySelector(
					'[data-testid="answer-text"][data-streaming="true"]'
				)?.textContent;
				if (text && w.__states.at(-1) !== text) w.__states.push(text);
			}).observe(document.body, { subtree: true, childList: true, characterData: true });
		});
		await ask('Quels sont les points clés ?');
		await assistant().getByTestId('thinking').waitFor();
		const shown = () =>
			page.evaluate(() => (window as unknown as { __states: string[] }).__states.length);
		for (let chunk = 1; chunk <= 3; chunk++) {
			await control('POST', 'assistant/step');
			await expect.poll(shown).toBeGreaterThanOrEqual(chunk);
		}
		await control('POST', 'assistant', { stepped: false });
		const markdown = lastAnswer().getByTestId('answer-markdown');
		await markdown.waitFor({ timeout: 15000 });

		const states = await page.evaluate(
			() => (window as unknown as { __states: string[] }).__states
		);
		expect(states.length).toBeGreaterThanOrEqual(3);
		for (let i = 1; i < states.length; i++) expect(states[i].startsWith(states[i - 1])).toBe(true);
		expect(states.join('')).not.toContain('\uFFFD');
		// The first chunk ends inside "é": it shows only once the next one arrived.
		expect(states[0]).toBe('## R');
		expect(states[1].startsWith('## Ré')).toBe(true);

		await expect
			.poll(() => markdown.locator('h2').textContent())
			.toBe('Réponse à « Quels sont les points clés ? »');
		expect(await markdown.locator('table th').allTextContents()).toEqual(['Intervenant', 'Rôle']);
		expect(await markdown.locator('li').count()).toBe(3);
		expect(await markdown.locator('code').count()).toBe(1);
		expect(await assistant().getByTestId('thinking').count()).toBe(0);
		expect(await assistant().getByTestId('conversation-heading').textContent()).toContain(
			'Quels sont les points clés ?'
		);

		// Back on the list: the new conversation leads the recent ones, preview cleaned.
		await assistant().getByTestId('conversation-back').click();
		const first = assistant()
			.getByTestId('recent-conversations')
			.getByTestId('conversation')
			.first();
		expect(await first.getByTestId('conversation-title').textContent()).toContain(
			'Quels sont les points clés'
		);
		const preview = (await first.getByTestId('conversation-preview').textContent()) ?? '';
		expect(preview.startsWith('Réponse à « Quels sont les points clés ? » Points clés')).toBe(true);
		expect(preview).not.toMatch(/[#*|]/);
	});

	it('a question that renames a speaker reloads the transcript and the body shows the name', async () => {
		await open('/t/demo-reunion-equipe');
		const chips = () =>
			page
				.getByTestId('transcript-view')
				.locator('input.speaker-chip')
				.evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value));
		expect(await chips()).toContain('Claire Dubois');
		await ask('Renomme Claire Dubois en Claire Martin');
		await lastAnswer().getByTestId('answer-markdown').waitFor({ timeout: 15000 });
		await expect.poll(chips, { timeout: 10000 }).toContain('Claire Martin');
		expect(await chips()).not.toContain('Claire Dubois');
		expect(await assistant().locator('[data-role="tool"]').textContent()).toContain(
			'Renommage des intervenants'
		);
		// The empty assistant message that only called the tool is not shown.
		expect(await assistant().locator('[data-role="assistant"]').count()).toBe(1);
		expect(
			await page
				.getByTestId('speaker-legend')
				.textContent()
				.catch(() => '')
		).not.toContain('Claire Dubois');
	});

	it('a next question streams into the open conversation', async () => {
		await open('/t/demo-reunion-equipe');
		await assistant()
			.getByTestId('recent-conversations')
			.getByRole('button', { name: /Délais de livraison/ })
			.click();
		await assistant().getByTestId('messages').waitFor();
		expect(await assistant().locator('[data-role="assistant"] strong').textContent()).toBe(
			'délais'
		);
		await ask('Et le budget ?');
		await expect
			.poll(() => assistant().locator('[data-role="assistant"]').count(), { timeout: 15000 })
			.toBe(2);
		await lastAnswer().getByTestId('answer-markdown').waitFor({ timeout: 15000 });
		expect(await lastAnswer().locator('h2').textContent()).toBe('Réponse à « Et le budget ? »');
		const chat = (await storedChats()).find((c) => c.identifier === 'chat-delais')!;
		expect(chat.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant']);
	});

	it('keeps the conversation when a narrow window switches panes, and stays on the list when left mid-answer', async () => {
		await open('/t/demo-reunion-equipe');
		await page.setViewportSize({ width: 600, height: 860 });
		await page.getByRole('button', { name: 'Norvane IA' }).click();
		await ask('Quels sont les points clés ?');
		await lastAnswer().getByTestId('answer-markdown').waitFor({ timeout: 15000 });
		await page.getByRole('button', { name: /Retour à la transcription/ }).click();
		await page.getByRole('button', { name: 'Norvane IA' }).click();
		expect(await assistant().getAttribute('data-view')).toBe('conversation');
		expect(await lastAnswer().locator('h2').textContent()).toBe(
			'Réponse à « Quels sont les points clés ? »'
		);

		// Back to the list while the next answer streams (held after its first chunk): the list stays.
		await control('POST', 'assistant', { stepped: true });
		await ask('Et ensuite ?');
		await control('POST', 'assistant/step');
		await assistant().locator('[data-streaming="true"]').waitFor({ timeout: 15000 });
		await assistant().getByTestId('conversation-back').click();
		await control('POST', 'assistant', { stepped: false });
		await expect
			.poll(() => assistant().getAttribute('data-busy'), { timeout: 15000 })
			.toBe('false');
		expect(await assistant().getAttribute('data-view')).toBe('home');
	});

	it('a stream that delivers nothing still creates the conversation', async () => {
		await control('POST', 'assistant', { nextAnswer: 'empty' });
		await open('/t/demo-reunion-equipe');
		await ask('Rien du tout ?');
		await assistant().getByTestId('messages').waitFor({ timeout: 15000 });
		await expect.poll(() => assistant().getAttribute('data-busy')).toBe('false');
		expect(await assistant().locator('[data-role="assistant"]').count()).toBe(1);
		expect((await lastAnswer().textContent())?.includes('Norvane')).toBe(true);
		expect(await assistant().getByTestId('thinking').count()).toBe(0);
		const chats = await storedChats();
		expect(chats.filter((c) => c.transcription_identifier === 'demo-reunion-equipe')).toHaveLength(
			3
		);
		await assistant().getByTestId('conversation-back').click();
		expect(
			await assistant()
				.getByTestId('recent-conversations')
				.getByTestId('conversation-title')
				.first()
				.textContent()
		).toContain('Rien du tout ?');
	});

	it('a failed question puts the text back and says so', async () => {
		await standin.force({ path: '/chat/new/stream', method: 'POST', status: 500, times: 1 });
		await open('/t/demo-reunion-equipe');
		await ask('Une question perdue ?');
		await eventually(async () =>
			expect(await toastMessages(page)).toContain('Erreur création chat')
		);
		expect(await input().inputValue()).toBe('Une question perdue ?');
		expect(await assistant().getAttribute('data-view')).toBe('home');
		expect(await assistant().getAttribute('data-busy')).toBe('false');
	});
});

describe('conversation list', () => {
	it('pins, unpins and deletes conversations, as the service keeps them', async () => {
		await open('/t/demo-reunion-equipe');
		const titles = (section: string) =>
			assistant().getByTestId(section).getByTestId('conversation-title').allTextContents();
		await expect.poll(() => titles('pinned-conversations')).toEqual(['Points clés de la réunion']);
		expect(await titles('recent-conversations')).toEqual(['Délais de livraison']);

		const row = (id: string) =>
			assistant().locator(`[data-testid="conversation"][data-id="${id}"]`);
		await row('chat-delais').getByTestId('pin-conversation').click();
		await expect.poll(() => titles('pinned-conversations')).toHaveLength(2);
		await row('chat-points-cles').getByTestId('pin-conversation').click();
		await expect.poll(() => titles('recent-conversations')).toEqual(['Points clés de la réunion']);
		expect(await assistant().getAttribute('data-view')).toBe('home');

		await row('chat-points-cles').getByTestId('delete-conversation').click();
		await page
			.getByTestId('delete-conversation-dialog')
			.getByRole('button', { name: 'Supprimer' })
			.click();
		await expect.poll(() => row('chat-points-cles').count()).toBe(0);

		await page.reload();
		await expect.poll(() => titles('pinned-conversations')).toEqual(['Délais de livraison']);
		expect(await assistant().getByTestId('recent-conversations').count()).toBe(0);
		expect((await storedChats()).map((c) => c.identifier)).not.toContain('chat-points-cles');
	});

	it('shows hostile titles and previews as text', async () => {
		await open('/t/demo-piege');
		const row = assistant().locator('[data-testid="conversation"][data-id="chat-piege"]');
		await row.waitFor();
		expect(await row.getByTestId('conversation-title').textContent()).toContain('<script>');
		await row.getByRole('button').first().click();
		await assistant().getByTestId('messages').waitFor();
		expect(await assistant().locator('[data-role="user"]').textContent()).toContain('<img src=x');
		expect(await page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBe(
			undefined
		);
	});
});

describe('quick actions', () => {
	it('run at once, and the defaults stand in when the user has none', async () => {
		await open('/t/demo-reunion-equipe');
		const buttons = assistant().getByTestId('quick-action');
		await expect
			.poll(() => buttons.allTextContents())
			.toEqual(['Résumé de réunion', 'Actions à mener', 'Compte rendu']);
		// Narrow windows show two, the rest behind "Voir plus".
		await page.setViewportSize({ width: 600, height: 860 });
		await page.getByRole('button', { name: 'Norvane IA' }).click();
		await expect.poll(() => buttons.count()).toBe(2);
		await assistant().getByRole('button', { name: 'Voir plus (1)' }).click();
		expect(await buttons.count()).toBe(3);
		await assistant().getByRole('button', { name: 'Voir moins' }).click();
		expect(await buttons.count()).toBe(2);
		await buttons.first().click();
		await lastAnswer().getByTestId('answer-markdown').waitFor({ timeout: 15000 });
		expect(await assistant().locator('[data-role="user"]').textContent()).toContain(
			'Résume cette réunion en points clés.'
		);
		await context.close();

		await open('/t/team-modifiable', { email: 'camille.martin@norvane.test' });
		await expect
			.poll(() => assistant().getByTestId('quick-action').allTextContents())
			.toEqual(['Quels sont les points clés ?', 'Résume moi la transcription']);
	});

	it('the automatic action runs once and leaves the address', async () => {
		await open('/t/demo-reunion-equipe?x=1&auto_action_id=2#haut');
		await lastAnswer().getByTestId('answer-markdown').waitFor({ timeout: 15000 });
		expect(await assistant().locator('[data-role="user"]').textContent()).toContain(
			'Liste les actions à mener'
		);
		const url = new URL(page.url());
		expect(url.searchParams.has('auto_action_id')).toBe(false);
		expect(url.searchParams.get('x')).toBe('1');
		expect(url.hash).toBe('#haut');
		await assistant().getByTestId('conversation-back').click();
		await page.waitForTimeout(800);
		const mine = (await storedChats()).filter(
			(c) => c.transcription_identifier === 'demo-reunion-equipe'
		);
		expect(mine).toHaveLength(3);
	});
});

describe('hostile answer', () => {
	it('stays inert and its web link goes through the host link service', async () => {
		await open('/t/demo-reunion-equipe', { desktopHost: true });
		await ask('Montre le piège');
		const markdown = lastAnswer().getByTestId('answer-markdown');
		await markdown.waitFor({ timeout: 15000 });
		expect(await markdown.locator('script, iframe, img, b').count()).toBe(0);
		const handlers = await markdown.evaluate((root) =>
			[...root.querySelectorAll('*')].flatMap((e) =>
				[...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)
			)
		);
		expect(handlers).toEqual([]);
		expect(await markdown.textContent()).toContain('<script>window.__pwned = 2</script>');
		const hrefs = await markdown
			.locator('a')
			.evaluateAll((links) => links.map((a) => a.getAttribute('href')));
		expect(hrefs.filter((h) => h !== null)).toEqual(['https://aide.norvane.test/assistant']);
		for (const link of await markdown.locator('a:not([href])').all()) await link.click();
		const before = page.url();
		await markdown.getByRole('link', { name: 'Aide Norvane' }).click();
		await eventually(async () =>
			expect((await hostCalls(page)).filter((c) => c.name === 'opener.open')).toEqual([
				{ name: 'opener.open', args: { path: 'https://aide.norvane.test/assistant' } }
			])
		);
		expect(page.url()).toBe(before);
		expect(context.pages()).toHaveLength(1);
		expect(await page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBe(
			undefined
		);
	});
});
