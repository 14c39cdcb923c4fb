import { describe, expect, it } from 'vitest';
import { addressWithoutAutoAction, AutoActionMemory, parseAutoActionId } from './autoAction';
import { conversationBoxHeight, homeBoxHeight } from './grow';
import { decodeHeader } from './headers';
import { renderMarkdown } from './markdown';
import { HOSTILE_ANSWER } from './fixtures/hostileAnswer';
import { cleanPreview } from './preview';
import {
	actionPrompt,
	cutLabel,
	defaultActions,
	normalizeActions,
	paneActions,
	shownCount
} from './quickActions';
import { countQuestions, limitReached, remainingQuestions } from './sharedLimit';
import { readTextStream } from './stream';
import { isShown, needsTranscriptReload, toolLabel } from './tools';
import type { ChatMessage, QuickAction } from './types';

describe('cleanPreview', () => {
	it.each([
		['```js\nconst a = 1;\n```Après', 'Après'],
		['Un `code` en ligne', 'Un code en ligne'],
		['Voir [le site](https://x.test) et ![logo](l.png)', 'Voir le site et logo'],
		['# Titre\n## Sous-titre\ntexte', 'Titre Sous-titre texte'],
		['    # pas un titre', 'pas un titre'],
		['- un\n* deux\n+ trois\n12. quatre', 'un deux trois quatre'],
		['**gras** _it_ ~~barré~~ > cité #tag', 'gras it barré cité tag'],
		['ligne 1\r\n\n  ligne   2  ', 'ligne 1 ligne 2'],
		['a'.repeat(150), 'a'.repeat(100)],
		[null, '']
	])('%j → %j', (input, expected) => {
		expect(cleanPreview(input)).toBe(expected);
	});
});

describe('quick actions in the pane', () => {
	it('cuts labels after 60 characters', () => {
		const cases: Array<[string, string]> = [
			['a'.repeat(60), 'a'.repeat(60)],
			['a'.repeat(61), 'a'.repeat(60) + '...'],
			['é'.repeat(61), 'é'.repeat(60) + '...'],
			['', '']
		];
		for (const [label, shown] of cases) expect(cutLabel(label)).toBe(shown);
	});

	it('offers the two defaults only when the user has none', () => {
		expect(defaultActions().map((a) => [a.label, actionPrompt(a)])).toEqual([
			['Quels sont les points clés ?', 'Quels sont les points clés ?'],
			['Résume moi la transcription', 'Résume moi la transcription']
		]);
		const mine = normalizeActions([{ id: 7, label: 'Mien', type: 'prompt', order: 'a0' }]);
		expect(paneActions([]).map((a) => a.label)).toHaveLength(2);
		expect(paneActions(mine).map((a) => a.label)).toEqual(['Mien']);
		expect([shownCount(true), shownCount(false)]).toEqual([2, 4]);
	});

	it('normalises what the service sends', () => {
		const actions = normalizeActions([
			{ id: 1, label: '  Points  ', type: 'prompt', order: 'a0' },
			{ id: 2, label: 'Avec', payload: { prompt: 'Le texte complet' }, order: 'a1' },
			{ id: 3, label: 'Vide', payload: { prompt: 5, extra: true } },
			'pas une action',
			{ label: 'sans id' }
		]);
		expect(actions.map((a) => [a.id, a.label, a.payload])).toEqual([
			[1, 'Points', { prompt: 'Points' }],
			[2, 'Avec', { prompt: 'Le texte complet' }],
			[3, 'Vide', { prompt: 'Vide', extra: true }]
		]);
		const blank: QuickAction = { ...actions[0], payload: { prompt: ' ' } };
		expect(actionPrompt(blank)).toBe('Points');
	});
});

describe('automatic action', () => {
	const actions = normalizeActions([
		{ id: 2, label: 'Résumé', type: 'prompt' },
		{ id: 3, label: 'Compte rendu', type: 'summary' }
	]);
	const base = { shared: false, transcriptId: 't1', conversationOpen: false, actions };

	it.each([
		['2', true],
		[2, true],
		[' 2 ', true],
		['0', false],
		['-2', false],
		['2.5', false],
		['abc', false],
		[null, false],
		['3', false], // not a prompt
		['9', false] // unknown
	])('id %j runs: %s', (autoActionId, runs) => {
		const memory = new AutoActionMemory();
		expect(memory.take({ ...base, autoActionId }) !== null).toBe(runs);
	});

	it('runs once per transcript and action, never in shared mode or over a conversation', () => {
		const memory = new AutoActionMemory();
		const input = { ...base, autoActionId: '2' };
		expect(memory.take({ ...input, shared: true })).toBeNull();
		expect(memory.take({ ...input, conversationOpen: true })).toBeNull();
		expect(memory.take({ ...input, transcriptId: '' })).toBeNull();
		expect(memory.take(input)?.id).toBe(2);
		expect(memory.take(input)).toBeNull();
		expect(memory.take({ ...input, transcriptId: 't2' })?.id).toBe(2);
		expect(parseAutoActionId('99999999999999999999')).toBeNull();
	});

	it('leaves the address without the parameter, keeping the rest', () => {
		expect(addressWithoutAutoAction('http://h/t/x?a=1&auto_action_id=2&b=3#frag')).toBe(
			'/t/x?a=1&b=3#frag'
		);
		expect(addressWithoutAutoAction('http://h/t/x?auto_action_id=2')).toBe('/t/x');
	});
});

describe('shared mode', () => {
	const user = (content: string): ChatMessage => ({ role: 'user', content });
	const answer: ChatMessage = { role: 'assistant', content: 'ok' };

	it('counts questions and stops at three', () => {
		const rows: Array<[ChatMessage[], number, boolean]> = [
			[[], 3, false],
			[[user('a'), answer], 2, false],
			[[user('a'), answer, user('b'), answer], 1, false],
			[[user('a'), answer, user('b'), answer, user('c'), answer], 0, true],
			[[user('a'), user('b'), user('c'), user('d')], 0, true]
		];
		for (const [messages, remaining, reached] of rows) {
			const count = countQuestions(messages);
			expect([remainingQuestions(count), limitReached(count)]).toEqual([remaining, reached]);
		}
	});
});

describe('answer headers', () => {
	it.each([
		[null, null],
		['', null],
		['abc-123', 'abc-123'],
		['R%C3%A9union%20du%20lundi', 'Réunion du lundi'],
		['Point+hebdo', 'Point hebdo'],
		['100%', '100%'],
		['%E9t%C3', '%E9t%C3']
	])('%j → %j', (raw, decoded) => {
		expect(decodeHeader(raw)).toBe(decoded);
	});
});

describe('tool messages', () => {
	const tool = (name: string): ChatMessage => ({ role: 'tool', content: '', name });

	it('labels known tools and passes others through', () => {
		expect(toolLabel('rename_speaker_names_in_transcription')).toBe('Renommage des intervenants');
		expect(toolLabel('autre_outil')).toBe('autre_outil');
		expect(toolLabel('constructor')).toBe('constructor');
	});

	it.each([
		['find_and_replace_in_transcription', true],
		['merge_speakers_in_transcription', true],
		['rename_speaker_names_in_transcription', true],
		['update_transcription_context', true],
		['update_transcription_title', false],
		['get_transcription_content', false]
	])('%s reloads the transcript: %s', (name, reloads) => {
		expect(needsTranscriptReload([{ role: 'user', content: 'q' }, tool(name)])).toBe(reloads);
	});

	it('hides empty assistant messages that only call tools', () => {
		expect(isShown({ role: 'assistant', content: '', tool_calls: [{}] })).toBe(false);
		expect(isShown({ role: 'assistant', content: 'x', tool_calls: [{}] })).toBe(true);
		expect(isShown({ role: 'assistant', content: '' })).toBe(true);
	});
});

describe('readTextStream', () => {
	const streamOf = (chunks: Uint8Array[]) =>
		new ReadableStream<Uint8Array>({
			start(controller) {
				for (const c of chunks) controller.enqueue(c);
				controller.close();
			}
		});

	it('keeps a character split across chunks whole', async () => {
		const bytes = new TextEncoder().encode('Réunion ✓ 🎉');
		// "é" is 2 bytes at 1..2, "✓" 3 bytes at 9..11, "🎉" 4 bytes at 13..16.
		const cuts = [0, 2, 10, 11, 15, bytes.length];
		const chunks = cuts.slice(1).map((end, i) => bytes.slice(cuts[i], end));
		const seen: string[] = [];
		const result = await readTextStream(streamOf(chunks), (piece) => seen.push(piece));
		expect(result.text).toBe('Réunion ✓ 🎉');
		expect(seen.join('')).toBe('Réunion ✓ 🎉');
		expect(seen.some((piece) => piece.includes('\uFFFD'))).toBe(false);
	});

	it('reports no chunk for an empty body', async () => {
		expect(await readTextStream(streamOf([]), () => {})).toEqual({ text: '', chunks: 0 });
	});
});

describe('renderMarkdown', () => {
	const dom = (html: string) => {
		const box = document.createElement('div');
		box.innerHTML = html;
		return box;
	};

	it('renders headings, lists, emphasis, code and tables', () => {
		const box = dom(
			renderMarkdown(
				'## Points\n\n- **un**\n- *deux*\n\n`code`\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```\nbloc\n```'
			)
		);
		expect(box.querySelector('h2')?.textContent).toBe('Points');
		expect(box.querySelectorAll('li')).toHaveLength(2);
		expect(box.querySelector('strong')?.textContent).toBe('un');
		expect(box.querySelector('em')?.textContent).toBe('deux');
		expect(box.querySelector('td')?.textContent).toBe('1');
		expect(box.querySelector('pre code')?.textContent).toBe('bloc\n');
	});

	it('leaves hostile markup inert', () => {
		const box = dom(renderMarkdown(HOSTILE_ANSWER));
		expect(box.querySelectorAll('script, iframe, img, b').length).toBe(0);
		for (const element of box.querySelectorAll('*')) {
			for (const attribute of element.attributes) expect(attribute.name).not.toMatch(/^on/i);
		}
		// Raw markup stays visible as text.
		expect(box.textContent).toContain('<script>window.__pwned = 2</script>');
		expect(box.textContent).toContain('<b onclick="window.__pwned=3">balise</b>');
		const links = [...box.querySelectorAll('a')];
		expect(links.map((a) => a.getAttribute('href'))).toEqual([
			null,
			null,
			null,
			'https://exemple.norvane.test/page'
		]);
		expect(links[3].getAttribute('target')).toBe('_blank');
		expect(links[3].getAttribute('rel')).toBe('noopener noreferrer');
	});
});

describe('question box growth', () => {
	// Line height 20 px, padding 8 px.
	it.each([
		[28, 48], // one line: two lines shown
		[48, 48], // two lines
		[68, 88], // three lines: at least four
		[88, 88],
		[108, 108], // five
		[200, 108] // never more than five
	])('home box with content %i px is %i px', (content, height) => {
		expect(homeBoxHeight(content, 20, 8)).toBe(height);
	});

	it('caps the conversation box at 80 px', () => {
		expect([conversationBoxHeight(30), conversationBoxHeight(200)]).toEqual([30, 80]);
	});
});
