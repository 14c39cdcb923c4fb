// Line icons of the sidebar (24x24 grid, drawn by StrokeIcon).
export const ICONS = {
	search: ['M11 19a8 8 0 1 0 0-16 8 8 0 0 0 0 16z', 'M21 21l-4.3-4.3'],
	library: [
		'M4 19.5A2.5 2.5 0 0 1 6.5 17H20',
		'M6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5v-15A2.5 2.5 0 0 1 6.5 2z'
	],
	plus: ['M12 5v14', 'M5 12h14'],
	collapse: ['M15 18l-6-6 6-6'],
	expand: ['M9 18l6-6-6-6'],
	person: ['M20 21v-2a4 4 0 0 0-4-4H8a4 4 0 0 0-4 4v2', 'M12 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z'],
	chevronUp: ['M18 15l-6-6-6 6']
} as const;
