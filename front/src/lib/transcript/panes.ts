// Widths of the two panes (transcript views on the left, assistant on the right).

export interface PaneWidths {
	left: number;
	right: number;
	showLeft: boolean;
	showRight: boolean;
}

export const DEFAULT_PANES: PaneWidths = { left: 60, right: 40, showLeft: true, showRight: true };

/** Window width from which both panes are side by side. */
export const WIDE_WINDOW = 768;

/** Pane widths for the divider dragged to `offset` px in a container `width` px wide. */
export function dividerLayout(offset: number, width: number): PaneWidths {
	const z = width > 0 ? Math.min(100, Math.max(0, (offset / width) * 100)) : 0;
	if (100 - z > 65) return { left: 0, right: 100, showLeft: false, showRight: true };
	const left = Math.min(100, Math.max(35, z));
	const right = 100 - left;
	return { left, right, showLeft: left >= 30, showRight: right >= 30 };
}
