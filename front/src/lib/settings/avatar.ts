// Avatar names and the drawing of an avatar from its name.

const FIRST = ['Agile', 'Brave', 'Calme', 'Doux', 'Espiègle', 'Fier', 'Gentil', 'Habile', 'Joyeux'];
const SECOND = [
	'Renard',
	'Hibou',
	'Castor',
	'Lynx',
	'Dauphin',
	'Colibri',
	'Panda',
	'Koala',
	'Héron',
	'Loutre',
	'Moineau'
];

/** 99 two-word names: every pairing of the two lists above. */
export const AVATAR_NAMES: readonly string[] = SECOND.flatMap((animal) =>
	FIRST.map((trait) => `${animal} ${trait}`)
);

export const randomAvatarName = (random: () => number = Math.random): string =>
	AVATAR_NAMES[Math.min(AVATAR_NAMES.length - 1, Math.floor(random() * AVATAR_NAMES.length))];

export const AVATAR_PALETTE = ['#6366f1', '#0ea5e9', '#10b981', '#f59e0b', '#ec4899'] as const;

function hash(text: string): number {
	let h = 0;
	for (const char of text) h = (h * 31 + (char.codePointAt(0) ?? 0)) >>> 0;
	return h;
}

export interface AvatarDrawing {
	background: string;
	accent: string;
	initials: string;
	/** Where the accent disc sits, in a 0–100 box. */
	cx: number;
	cy: number;
}

/** The same name always gives the same picture. */
export function avatarDrawing(name: string): AvatarDrawing {
	const h = hash(name.trim());
	const background = AVATAR_PALETTE[h % 5];
	const accent = AVATAR_PALETTE[(h >>> 3) % 5];
	const initials = name
		.trim()
		.split(/\s+/)
		.filter(Boolean)
		.slice(0, 2)
		.map((w) => Array.from(w)[0]?.toUpperCase() ?? '')
		.join('');
	return {
		background,
		accent: accent === background ? AVATAR_PALETTE[(h + 1) % 5] : accent,
		initials,
		cx: 20 + (h % 60),
		cy: 20 + (Math.floor(h / 60) % 60)
	};
}
