// The short plain-text preview of an answer shown in the conversation list.
export const PREVIEW_LENGTH = 100;

export function cleanPreview(text: unknown): string {
	if (typeof text !== 'string') return '';
	return text
		.replace(/```[\s\S]*?```/g, ' ')
		.replace(/`([^`]*)`/g, '$1')
		.replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
		.replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
		.replace(/^ {0,3}#{1,6}[ \t]*/gm, '')
		.replace(/^[ \t]*(?:[-*+]|\d+\.)[ \t]+/gm, '')
		.replace(/[*_~>#]/g, '')
		.replace(/\r?\n/g, ' ')
		.replace(/\s+/g, ' ')
		.trim()
		.slice(0, PREVIEW_LENGTH);
}
