// The team icons and colours a team can carry: the stored names are fixed,
// the drawings (simple strokes on a 24 grid) are ours.

export interface TeamIcon {
	name: string;
	/** French words the icon search also matches. */
	words: string[];
	paths: string[];
}

export const TEAM_ICONS: readonly TeamIcon[] = [
	{
		name: 'Users',
		words: ['utilisateurs', 'personnes', 'équipe', 'groupe'],
		paths: [
			'M16 20v-2a4 4 0 0 0-8 0v2',
			'M12 12a3 3 0 1 0 0-6 3 3 0 0 0 0 6',
			'M20 20v-1a3 3 0 0 0-3-3',
			'M4 20v-1a3 3 0 0 1 3-3'
		]
	},
	{
		name: 'Building',
		words: ['bâtiment', 'entreprise', 'bureau'],
		paths: ['M5 21V3h10v18', 'M15 9h4v12', 'M3 21h18', 'M8 7h4M8 11h4M8 15h4']
	},
	{
		name: 'Briefcase',
		words: ['mallette', 'travail', 'affaires'],
		paths: ['M3 8h18v12H3z', 'M9 8V5h6v3', 'M3 13h18']
	},
	{
		name: 'Target',
		words: ['cible', 'objectif'],
		paths: [
			'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18',
			'M12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8',
			'M12 12h.01'
		]
	},
	{
		name: 'Lightbulb',
		words: ['ampoule', 'idée'],
		paths: [
			'M9 18h6M10 21h4',
			'M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3'
		]
	},
	{
		name: 'Rocket',
		words: ['fusée', 'lancement'],
		paths: [
			'M12 15l-3-3c1-5 4-8 10-9-1 6-4 9-9 10z',
			'M9 12H5l2-4h4',
			'M12 15v4l4-2v-4',
			'M6 18l-2 2'
		]
	},
	{
		name: 'Heart',
		words: ['cœur', 'amour'],
		paths: ['M12 20s-8-5-8-11a4 4 0 0 1 8-1 4 4 0 0 1 8 1c0 6-8 11-8 11']
	},
	{
		name: 'Star',
		words: ['étoile', 'favori'],
		paths: ['M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z']
	},
	{ name: 'Zap', words: ['éclair', 'énergie'], paths: ['M13 2L4 14h7l-1 8 9-12h-7z'] },
	{
		name: 'Shield',
		words: ['bouclier', 'sécurité'],
		paths: ['M12 21s8-3 8-10V5l-8-3-8 3v6c0 7 8 10 8 10']
	},
	{
		name: 'Coffee',
		words: ['café', 'pause'],
		paths: [
			'M4 8h12v6a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z',
			'M16 10h2a2 2 0 0 1 0 4h-2',
			'M8 2v3M12 2v3'
		]
	},
	{
		name: 'Gamepad2',
		words: ['manette', 'jeu'],
		paths: [
			'M6 8h12a4 4 0 0 1 4 4v2a3 3 0 0 1-5.5 1.6L15 14H9l-1.5 1.6A3 3 0 0 1 2 14v-2a4 4 0 0 1 4-4',
			'M7 11v3M5.5 12.5h3',
			'M16 12h.01M18 13h.01'
		]
	},
	{
		name: 'Camera',
		words: ['appareil photo', 'photo'],
		paths: ['M3 8h4l2-3h6l2 3h4v12H3z', 'M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8']
	},
	{
		name: 'Globe',
		words: ['monde', 'international'],
		paths: [
			'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18',
			'M3 12h18',
			'M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18'
		]
	},
	{
		name: 'Home',
		words: ['maison', 'accueil'],
		paths: ['M3 11l9-8 9 8', 'M5 10v10h14V10', 'M10 20v-6h4v6']
	},
	{
		name: 'Settings',
		words: ['paramètres', 'réglages'],
		paths: [
			'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6',
			'M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'
		]
	},
	{ name: 'Mail', words: ['courrier', 'email'], paths: ['M3 5h18v14H3z', 'M3 6l9 7 9-7'] },
	{
		name: 'Phone',
		words: ['téléphone', 'appel'],
		paths: [
			'M5 3h4l2 5-2.5 1.5a11 11 0 0 0 6 6L16 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 5a2 2 0 0 1 2-2'
		]
	},
	{
		name: 'Calendar',
		words: ['calendrier', 'agenda'],
		paths: ['M3 5h18v16H3z', 'M3 10h18', 'M8 3v4M16 3v4']
	},
	{
		name: 'Clock',
		words: ['horloge', 'temps'],
		paths: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18', 'M12 7v5l3 2']
	},
	{
		name: 'Award',
		words: ['récompense', 'prix'],
		paths: ['M12 15a6 6 0 1 0 0-12 6 6 0 0 0 0 12', 'M8.5 14L7 22l5-3 5 3-1.5-8']
	},
	{ name: 'Flag', words: ['drapeau'], paths: ['M5 22V4', 'M5 4h12l-2 4 2 4H5'] },
	{
		name: 'Gift',
		words: ['cadeau'],
		paths: [
			'M3 8h18v4H3z',
			'M5 12v9h14v-9',
			'M12 8v13',
			'M12 8S10 3 7.5 4.5 9 8 12 8zm0 0s2-5 4.5-3.5S15 8 12 8'
		]
	},
	{
		name: 'Music',
		words: ['musique'],
		paths: [
			'M9 18V5l12-2v13',
			'M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6',
			'M18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6'
		]
	},
	{
		name: 'Palette',
		words: ['palette', 'couleurs', 'design'],
		paths: [
			'M12 21a9 9 0 1 1 9-9c0 2-1.5 3-3 3h-2a2 2 0 0 0-1 3.7c.6.5.3 2.3-3 2.3',
			'M7.5 11h.01M10 7h.01M15 7.5h.01'
		]
	},
	{
		name: 'Code',
		words: ['code', 'développement'],
		paths: ['M8 7l-5 5 5 5', 'M16 7l5 5-5 5', 'M14 4l-4 16']
	},
	{
		name: 'Database',
		words: ['base de données', 'données'],
		paths: [
			'M12 8c4.4 0 8-1.3 8-3s-3.6-3-8-3-8 1.3-8 3 3.6 3 8 3',
			'M4 5v14c0 1.7 3.6 3 8 3s8-1.3 8-3V5',
			'M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3'
		]
	},
	{
		name: 'Cpu',
		words: ['processeur', 'technologie'],
		paths: [
			'M6 6h12v12H6z',
			'M9 9h6v6H9z',
			'M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4'
		]
	}
];

export const DEFAULT_LOGO = 'Users';
export const DEFAULT_COLOR = 'blue';

export const TEAM_COLORS = [
	'blue',
	'gray',
	'red',
	'orange',
	'amber',
	'yellow',
	'lime',
	'green',
	'emerald',
	'teal',
	'cyan',
	'sky',
	'indigo',
	'violet',
	'purple',
	'fuchsia',
	'pink',
	'rose'
] as const;

/** How many colours show before "Afficher plus de couleurs". */
export const FIRST_COLORS = 8;

/** An unknown name is drawn as "Users". */
export function iconNamed(name: unknown): TeamIcon {
	return TEAM_ICONS.find((icon) => icon.name === name) ?? TEAM_ICONS[0];
}

/** Icons whose name or one of whose words holds the text; the first few when it is blank. */
export function searchIcons(text: string, narrow: boolean): TeamIcon[] {
	const wanted = text.trim().toLowerCase();
	if (!wanted) return TEAM_ICONS.slice(0, narrow ? 5 : 6);
	return TEAM_ICONS.filter(
		(icon) =>
			icon.name.toLowerCase().includes(wanted) || icon.words.some((word) => word.includes(wanted))
	);
}

// Literal class names, so that the style sheet keeps them.
const BADGE: Record<string, string> = {
	blue: 'bg-blue-100 text-blue-700',
	gray: 'bg-gray-100 text-gray-700',
	red: 'bg-red-100 text-red-700',
	orange: 'bg-orange-100 text-orange-700',
	amber: 'bg-amber-100 text-amber-700',
	yellow: 'bg-yellow-100 text-yellow-700',
	lime: 'bg-lime-100 text-lime-700',
	green: 'bg-green-100 text-green-700',
	emerald: 'bg-emerald-100 text-emerald-700',
	teal: 'bg-teal-100 text-teal-700',
	cyan: 'bg-cyan-100 text-cyan-700',
	sky: 'bg-sky-100 text-sky-700',
	indigo: 'bg-indigo-100 text-indigo-700',
	violet: 'bg-violet-100 text-violet-700',
	purple: 'bg-purple-100 text-purple-700',
	fuchsia: 'bg-fuchsia-100 text-fuchsia-700',
	pink: 'bg-pink-100 text-pink-700',
	rose: 'bg-rose-100 text-rose-700'
};

const DOT: Record<string, string> = {
	blue: 'bg-blue-500',
	gray: 'bg-gray-500',
	red: 'bg-red-500',
	orange: 'bg-orange-500',
	amber: 'bg-amber-500',
	yellow: 'bg-yellow-400',
	lime: 'bg-lime-500',
	green: 'bg-green-500',
	emerald: 'bg-emerald-500',
	teal: 'bg-teal-500',
	cyan: 'bg-cyan-500',
	sky: 'bg-sky-500',
	indigo: 'bg-indigo-500',
	violet: 'bg-violet-500',
	purple: 'bg-purple-500',
	fuchsia: 'bg-fuchsia-500',
	pink: 'bg-pink-500',
	rose: 'bg-rose-500'
};

export const badgeClasses = (color: unknown) => BADGE[String(color)] ?? BADGE[DEFAULT_COLOR];
export const dotClasses = (color: unknown) => DOT[String(color)] ?? DOT[DEFAULT_COLOR];
