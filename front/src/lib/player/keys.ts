// Player keys: Space plays or pauses, the arrows seek 5 s, unless the user is typing.
export type PlayerKeyAction = 'toggle' | 'back' | 'forward' | null;

export const ARROW_SEEK_SECONDS = 5;

/** Whether keys typed here belong to a field. */
export function isTypingTarget(target: EventTarget | null): boolean {
	if (!(target instanceof HTMLElement)) return false;
	if (
		target.isContentEditable ||
		target.closest('[contenteditable]:not([contenteditable="false"])')
	)
		return true;
	return ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

export function playerKeyAction(
	event: Pick<
		KeyboardEvent,
		'key' | 'target' | 'ctrlKey' | 'metaKey' | 'altKey' | 'defaultPrevented'
	>,
	enabled: boolean
): PlayerKeyAction {
	if (!enabled || event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey)
		return null;
	if (isTypingTarget(event.target)) return null;
	if (event.key === ' ') return 'toggle';
	if (event.key === 'ArrowLeft') return 'back';
	if (event.key === 'ArrowRight') return 'forward';
	return null;
}
