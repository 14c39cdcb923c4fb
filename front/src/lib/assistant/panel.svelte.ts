// The assistant pane's state: the conversation list, the open conversation,
// the question in flight (streamed in normal mode, whole JSON in shared
// mode), the answer's effects on the open transcript, and the quick actions.
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { showToast } from '$lib/components/ui/toast';
import { trackEvent } from '$lib/api/tracking';
import { replaceOpenDocument } from '$lib/transcript/refresh';
import type { TranscriptionDocument } from '$lib/transcript/types';
import { AutoActionMemory } from './autoAction';
import { decodeHeader } from './headers';
import { cleanPreview } from './preview';
import { actionPrompt, normalizeActions } from './quickActions';
import * as defaultRequests from './requests';
import { countQuestions, limitReached } from './sharedLimit';
import { readTextStream } from './stream';
import { needsTranscriptReload } from './tools';
import type { ChatMessage, ConversationEntry, OpenConversation, QuickAction } from './types';

export type AssistantRequests = typeof defaultRequests;

/** A question in flight, with the transcript it was asked about. */
interface Asked {
	question: string;
	transcriptId: string;
	epoch: number;
}

const NEW_TITLE = 'Nouvelle conversation';

const lastAnswerText = (messages: readonly ChatMessage[]) =>
	[...messages].reverse().find((m) => m.role === 'assistant' && (m.content ?? '') !== '')
		?.content ?? '';

export class AssistantPanelState {
	shared = $state(false);
	showPinned = $state(false);
	transcriptId = $state('');
	conversations = $state<ConversationEntry[]>([]);
	conversation = $state<OpenConversation | null>(null);
	input = $state('');
	busy = $state(false);
	thinking = $state(false);
	opening = $state(false);
	/** The user's own actions (the pane shows the defaults when there are none). */
	actions = $state<QuickAction[]>([]);
	actionsExpanded = $state(false);
	/** Bumped whenever the message list should scroll to its end. */
	scrollTick = $state(0);

	/** Kept with the state, so that a pane drawn again does not run the action twice. */
	readonly autoActions = new AutoActionMemory();
	private entered = false;
	/** Bumped when another transcript opens: answers still arriving for the previous one are dropped. */
	private epoch = 0;

	constructor(private requests: AssistantRequests = defaultRequests) {}

	/**
	 * The pane shows (again): a different transcript or mode starts afresh; the
	 * same one keeps its conversation (narrow windows redraw the pane on each switch).
	 */
	enter(transcriptId: string, shared: boolean, showPinned: boolean): void {
		const same =
			this.entered &&
			transcriptId === this.transcriptId &&
			shared === this.shared &&
			showPinned === this.showPinned;
		this.entered = true;
		if (!same) this.openTranscript(transcriptId, shared, showPinned);
	}

	get limitReached(): boolean {
		const c = this.conversation;
		return this.shared && c !== null && !c.readOnly && limitReached(c.messageCount);
	}

	/** A transcript opens: nothing of the previous one stays. */
	openTranscript(transcriptId: string, shared: boolean, showPinned: boolean): void {
		this.epoch += 1;
		this.transcriptId = transcriptId;
		this.shared = shared;
		this.showPinned = showPinned;
		this.conversation = null;
		this.input = '';
		this.conversations = [];
		this.actionsExpanded = false;
		this.actions = [];
		if (transcriptId === '') return;
		if (!shared || showPinned) void this.loadConversations();
		if (!shared) void this.loadActions();
	}

	async loadConversations(): Promise<void> {
		const id = this.transcriptId;
		try {
			const list = await this.requests.listChats(id, this.shared);
			if (id !== this.transcriptId) return;
			this.conversations = (Array.isArray(list) ? list : []).map((entry) => ({
				identifier: String(entry.identifier),
				title: typeof entry.title === 'string' ? entry.title : '',
				pinned: entry.pinned === true,
				last_message_preview: cleanPreview(entry.last_message_preview)
			}));
		} catch (error) {
			console.error('Failed to load conversations', error);
		}
	}

	async loadActions(): Promise<void> {
		const id = this.transcriptId;
		try {
			const list = normalizeActions(await this.requests.loadActions());
			if (id === this.transcriptId) this.actions = list;
		} catch (error) {
			console.error('Failed to load quick actions', error);
		}
	}

	async openConversation(entry: ConversationEntry): Promise<void> {
		if (this.opening) return;
		this.opening = true;
		try {
			const chat = await this.requests.openChat(entry.identifier, this.shared);
			const messages = Array.isArray(chat?.messages) ? chat.messages : [];
			this.conversation = {
				identifier: entry.identifier,
				messages,
				title: chat?.title || entry.title,
				readOnly: this.shared,
				messageCount: countQuestions(messages)
			};
			this.scroll();
		} catch (error) {
			console.error('Failed to open the conversation', error);
		} finally {
			this.opening = false;
		}
	}

	closeConversation(): void {
		this.conversation = null;
		this.input = '';
	}

	async togglePin(entry: ConversationEntry): Promise<void> {
		if (this.shared) return;
		try {
			const answer = await this.requests.pinChat(entry.identifier, !entry.pinned);
			const pinned = typeof answer?.pinned === 'boolean' ? answer.pinned : !entry.pinned;
			this.conversations = this.conversations.map((c) =>
				c.identifier === entry.identifier ? { ...c, pinned } : c
			);
		} catch (error) {
			console.error('Failed to pin the conversation', error);
		}
	}

	async remove(entry: ConversationEntry): Promise<void> {
		if (this.shared) return;
		try {
			await this.requests.deleteChat(entry.identifier);
			this.conversations = this.conversations.filter((c) => c.identifier !== entry.identifier);
			if (this.conversation?.identifier === entry.identifier) this.closeConversation();
		} catch (error) {
			console.error('Failed to delete the conversation', error);
		}
	}

	/** A quick action: its prompt goes into the input and is asked at once. */
	runAction(action: QuickAction): Promise<void> {
		this.input = actionPrompt(action);
		return this.ask();
	}

	async ask(): Promise<void> {
		const question = this.input.trim();
		if (question === '' || this.busy || this.limitReached) return;
		if (this.conversation?.readOnly) return;
		trackEvent('Chat Message', { is_shared: this.shared, message: question });
		this.busy = true;
		this.input = '';
		this.scroll();
		const asked: Asked = { question, transcriptId: this.transcriptId, epoch: this.epoch };
		try {
			if (this.conversation === null) {
				if (this.shared) await this.askSharedFirst(asked);
				else await this.askStreamedFirst(asked);
			} else if (this.shared) {
				await this.askSharedNext(asked, this.conversation);
			} else {
				await this.askStreamedNext(asked, this.conversation);
			}
		} catch (error) {
			console.error('Question failed', error);
			if (!this.stale(asked)) this.input = question;
		} finally {
			this.busy = false;
			this.thinking = false;
			this.scroll();
		}
	}

	private scroll(): void {
		this.scrollTick += 1;
	}

	private stale(asked: Asked): boolean {
		return asked.epoch !== this.epoch;
	}

	private async askSharedFirst(asked: Asked): Promise<void> {
		const { question } = asked;
		this.thinking = true;
		const answer = await this.requests.askSharedFirst(question, asked.transcriptId);
		if (this.stale(asked)) return;
		const messages: ChatMessage[] = Array.isArray(answer?.chat_session?.messages)
			? answer.chat_session.messages
			: [
					{ role: 'user', content: question },
					{ role: 'assistant', content: answer?.answer ?? '' }
				];
		this.conversation = {
			identifier: String(answer?.chat_identifier ?? answer?.chat_session?.identifier ?? ''),
			messages,
			title: answer?.new_title || NEW_TITLE,
			readOnly: false,
			messageCount: 1
		};
		await this.applyEffects(asked.transcriptId, messages, answer?.new_title ?? null);
	}

	private async askSharedNext(asked: Asked, open: OpenConversation): Promise<void> {
		const { question } = asked;
		const before = open.messages.length;
		open.messages.push({ role: 'user', content: question });
		open.messageCount += 1;
		this.thinking = true;
		try {
			const answer = await this.requests.askSharedNext(
				open.identifier,
				question,
				open.messages,
				asked.transcriptId
			);
			const messages: ChatMessage[] = Array.isArray(answer?.chat_session?.messages)
				? answer.chat_session.messages
				: [...open.messages, { role: 'assistant', content: answer?.answer ?? '' }];
			open.messages = messages;
			await this.applyEffects(
				asked.transcriptId,
				messages.slice(before),
				answer?.new_title ?? null
			);
		} catch (error) {
			// The question goes back into the input: it is not part of the conversation.
			open.messages.splice(before);
			open.messageCount -= 1;
			throw error;
		}
	}

	private async askStreamedFirst(asked: Asked): Promise<void> {
		const { question } = asked;
		this.thinking = true;
		let response: Response;
		try {
			response = await this.requests.askStreamedFirst(question, asked.transcriptId);
		} catch (error) {
			showToast('Erreur création chat', 'error');
			throw error;
		}
		const identifier = decodeHeader(response.headers.get('x-chat-identifier')) ?? '';
		const newTitle = decodeHeader(response.headers.get('x-new-title'));
		// The conversation this answer fills, once its first chunk (or its end) came.
		let open: OpenConversation | null = null;
		const create = () => {
			if (open || this.stale(asked)) return;
			this.thinking = false;
			this.conversation = {
				identifier,
				messages: [
					{ role: 'user', content: question },
					{ role: 'assistant', content: '', streaming: true, parts: [] }
				],
				title: newTitle ?? NEW_TITLE,
				readOnly: false,
				messageCount: 1
			};
			open = this.conversation;
		};
		try {
			await this.receive(response, () => open, create);
		} catch (error) {
			showToast('Erreur création chat', 'error');
			this.finishStreaming(open);
			throw error;
		}
		// An answer with no chunk at all still makes the conversation.
		create();
		this.finishStreaming(open);
		if (open) await this.afterAnswer(asked, open, identifier, 0, newTitle);
	}

	private async askStreamedNext(asked: Asked, open: OpenConversation): Promise<void> {
		const { question } = asked;
		const before = open.messages.length;
		open.messages.push({ role: 'user', content: question });
		open.messageCount += 1;
		this.thinking = true;
		let response: Response;
		try {
			response = await this.requests.askStreamedNext(open.identifier, question);
		} catch (error) {
			showToast('Erreur envoi message', 'error');
			open.messages.splice(before);
			open.messageCount -= 1;
			throw error;
		}
		const newTitle = decodeHeader(response.headers.get('x-new-title'));
		if (newTitle) open.title = newTitle;
		open.messages.push({ role: 'assistant', content: '', streaming: true, parts: [] });
		try {
			await this.receive(response, () => open);
		} catch (error) {
			showToast('Erreur envoi message', 'error');
			this.finishStreaming(open);
			throw error;
		}
		this.finishStreaming(open);
		await this.afterAnswer(asked, open, open.identifier, before, newTitle);
	}

	/** Appends each chunk to the target's streaming message; `first` runs before the first one. */
	private async receive(
		response: Response,
		target: () => OpenConversation | null,
		first: () => void = () => {}
	): Promise<void> {
		const streamingOf = () =>
			target()?.messages.findLast((m) => m.role === 'assistant' && m.streaming);
		let started = false;
		const result = await readTextStream(response.body!, (piece) => {
			if (!started) {
				started = true;
				first();
				this.thinking = false;
			}
			const message = streamingOf();
			if (!message) return;
			message.content += piece;
			message.parts = [...(message.parts ?? []), piece];
			this.scroll();
		});
		const message = streamingOf();
		if (message) message.content = result.text;
	}

	private finishStreaming(open: OpenConversation | null): void {
		this.thinking = false;
		for (const message of open?.messages ?? []) {
			if (message.streaming) message.streaming = false;
		}
	}

	/** Reload the conversation, update its list entry, apply the answer's effects. */
	private async afterAnswer(
		asked: Asked,
		open: OpenConversation,
		identifier: string,
		from: number,
		newTitle: string | null
	): Promise<void> {
		if (this.stale(asked)) return;
		if (identifier !== '') await this.reloadConversation(open, identifier);
		await this.applyEffects(asked.transcriptId, open.messages.slice(from), newTitle);
	}

	private async reloadConversation(open: OpenConversation, identifier: string): Promise<void> {
		try {
			const chat = await this.requests.openChat(identifier, false);
			if (Array.isArray(chat?.messages)) open.messages = chat.messages;
			if (chat?.title) open.title = chat.title;
			const others = this.conversations.filter((c) => c.identifier !== identifier);
			const previous = this.conversations.find((c) => c.identifier === identifier);
			this.conversations = [
				{
					identifier,
					title: open.title || 'Conversation',
					pinned: chat?.pinned ?? previous?.pinned ?? false,
					last_message_preview: cleanPreview(lastAnswerText(open.messages))
				},
				...others
			];
		} catch (error) {
			console.error('Failed to reload the conversation', error);
		}
	}

	/** A new title for the transcript, and a fresh body after tools that changed it. */
	private async applyEffects(
		id: string,
		messages: ChatMessage[],
		newTitle: string | null
	): Promise<void> {
		const doc = currentTranscriptionStore.content as TranscriptionDocument | null;
		if (newTitle && doc && doc.identifier === id) {
			currentTranscriptionStore.content = { ...doc, infos: { ...doc.infos, title: newTitle } };
		}
		if (newTitle) {
			previewsStore.transcriptions = previewsStore.transcriptions.map((entry) =>
				entry.identifier === id ? { ...entry, title: newTitle } : entry
			);
		}
		if (!needsTranscriptReload(messages)) return;
		try {
			const fresh = await this.requests.refreshTranscript(id);
			if (currentTranscriptionStore.id === id) replaceOpenDocument(fresh);
		} catch (error) {
			console.error('Failed to refresh the transcript after the assistant changed it', error);
		}
	}
}
