// Shared mode: a reader may ask three questions per conversation.
import type { ChatMessage } from './types';

export const SHARED_QUESTION_LIMIT = 3;

export const countQuestions = (messages: readonly ChatMessage[]) =>
	messages.filter((m) => m.role === 'user').length;

export const remainingQuestions = (messageCount: number) =>
	Math.max(0, SHARED_QUESTION_LIMIT - messageCount);

export const limitReached = (messageCount: number) => messageCount >= SHARED_QUESTION_LIMIT;
