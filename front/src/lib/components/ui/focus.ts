/** Keyboard focus helpers shared by the dialog and the menu. */

const FOCUSABLE = [
	'a[href]',
	'button:not([disabled])',
	'input:not([disabled]):not([type="hidden"])',
	'select:not([disabled])',
	'textarea:not([disabled])',
	'[tabindex]:not([tabindex="-1"])',
	'[contenteditable="true"]'
].join(',');

/** The elements of `root` that Tab can reach, in document order. */
export function focusableWithin(root: HTMLElement): HTMLElement[] {
	return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
		(element) => !element.closest('[inert]') && !element.hidden
	);
}

/**
 * Keeps Tab and Shift+Tab inside `root`: from the last focusable element Tab
 * goes to the first, and the other way round. Returns whether it moved focus.
 */
export function trapTab(root: HTMLElement, event: KeyboardEvent): boolean {
	if (event.key !== 'Tab') return false;
	const items = focusableWithin(root);
	if (items.length === 0) {
		event.preventDefault();
		root.focus();
		return true;
	}
	const first = items[0];
	const last = items[items.length - 1];
	const active = document.activeElement as HTMLElement | null;
	const outside = !active || !root.contains(active);
	if (event.shiftKey && (outside || active === first || active === root)) {
		event.preventDefault();
		last.focus();
		return true;
	}
	if (!event.shiftKey && (outside || active === last)) {
		event.preventDefault();
		first.focus();
		return true;
	}
	return false;
}

/** Focuses the element marked `data-autofocus`, else the first focusable one, else `root`. */
export function focusInitial(root: HTMLElement): void {
	const marked = root.querySelector<HTMLElement>('[data-autofocus]');
	(marked ?? focusableWithin(root)[0] ?? root).focus();
}
