// Conversations, messages and quick actions as the pane keeps them.

export type MessageRole = 'user' | 'assistant' | 'tool';

export interface ChatMessage {
	role: MessageRole;
	content: string;
	/** Tool messages: the tool's name. */
	name?: string;
	/** Assistant messages that only call tools. */
	tool_calls?: unknown[];
	/** An answer still arriving, and its chunks in arrival order. */
	streaming?: boolean;
	parts?: string[];
}

export interface ConversationEntry {
	identifier: string;
	title: string;
	pinned: boolean;
	/** Cleaned, at most 100 characters. */
	last_message_preview: string;
}

export interface OpenConversation {
	identifier: string;
	messages: ChatMessage[];
	title: string;
	readOnly: boolean;
	messageCount: number;
}

export interface QuickAction {
	/** New unsaved rows carry negative temporary ids. */
	id: number;
	label: string;
	type: string;
	payload: Record<string, unknown> & { prompt?: string };
	icon: string | null;
	order: string;
	isNew?: boolean;
}
