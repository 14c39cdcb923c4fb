// The part of the tree drawn: every row has the same height, so the rows in
// view follow from the scroll position alone, and a library of thousands of
// rows draws only the few dozen the sidebar can show.
import type { Rows, TreeRow } from './rows';

export const ROW_HEIGHT = 32;
export const HEADER_HEIGHT = 32;
/** Rows drawn above and below the view, so that a short scroll shows no gap. */
export const OVERSCAN = 4;

export interface SectionLayout {
	/** Top of the section's title. */
	top: number;
	/** Top of its first row. */
	rowsTop: number;
	count: number;
}

export interface TreeLayout {
	/** Null when there is no team to show. */
	teams: SectionLayout | null;
	personal: SectionLayout;
	height: number;
}

/** "Équipes" and its rows (when there are any), then "Personnel" and its rows. */
export function treeLayout(teamCount: number, personalCount: number): TreeLayout {
	let y = 0;
	let teams: SectionLayout | null = null;
	if (teamCount > 0) {
		teams = { top: 0, rowsTop: HEADER_HEIGHT, count: teamCount };
		y = HEADER_HEIGHT + teamCount * ROW_HEIGHT;
	}
	const personal = { top: y, rowsTop: y + HEADER_HEIGHT, count: personalCount };
	return { teams, personal, height: personal.rowsTop + personalCount * ROW_HEIGHT };
}

export interface PlacedRow {
	row: TreeRow;
	top: number;
}

/**
 * The rows of one section to draw for a view of `viewHeight` pixels scrolled
 * to `scrollTop`, with their positions; rows whose id is in `keep` (the
 * focused row, the one being renamed) are drawn wherever they are, so that
 * focus and a rename outlive a scroll.
 */
export function rowsInView(
	rows: Rows,
	rowsTop: number,
	scrollTop: number,
	viewHeight: number,
	keep: ReadonlyArray<string | null> = [],
	overscan = OVERSCAN
): PlacedRow[] {
	const first = Math.max(0, Math.floor((scrollTop - rowsTop) / ROW_HEIGHT) - overscan);
	const end = Math.min(
		rows.length,
		Math.ceil((scrollTop + viewHeight - rowsTop) / ROW_HEIGHT) + overscan
	);
	const at = (i: number): PlacedRow => ({ row: rows.at(i), top: rowsTop + i * ROW_HEIGHT });
	const outside: number[] = [];
	for (const id of keep) {
		const i = rows.indexOf(id);
		if (i !== -1 && (i < first || i >= end) && !outside.includes(i)) outside.push(i);
	}
	outside.sort((a, b) => a - b);
	const out: PlacedRow[] = [];
	for (const i of outside) if (i < first) out.push(at(i));
	for (let i = first; i < end; i++) out.push(at(i));
	for (const i of outside) if (i >= first) out.push(at(i));
	return out;
}

/** The scroll position that brings the row at `top` into a view, moving as little as needed. */
export function scrollToShow(top: number, scrollTop: number, viewHeight: number): number {
	if (top < scrollTop) return top;
	if (top + ROW_HEIGHT > scrollTop + viewHeight) return top + ROW_HEIGHT - viewHeight;
	return scrollTop;
}
