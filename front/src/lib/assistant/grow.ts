// Question boxes grow with their text: the home box from two lines to four
// or five once the text needs more than two; the conversation box up to 80 px.
export function homeBoxHeight(contentHeight: number, lineHeight: number, padding: number): number {
	const lines = (contentHeight - padding) / lineHeight;
	if (lines <= 2.05) return 2 * lineHeight + padding;
	return Math.min(5, Math.max(4, Math.ceil(lines))) * lineHeight + padding;
}

export const conversationBoxHeight = (contentHeight: number) => Math.min(80, contentHeight);
