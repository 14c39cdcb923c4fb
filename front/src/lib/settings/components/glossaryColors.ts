// Tailwind classes of the glossary colours (written out so the build keeps them).
import type { GlossaryColor } from '../glossary';

export const COLOR_DOT: Record<GlossaryColor, string> = {
	yellow: 'bg-yellow-400',
	orange: 'bg-orange-400',
	blue: 'bg-blue-500',
	red: 'bg-red-500',
	rose: 'bg-rose-400',
	slate: 'bg-slate-400',
	pink: 'bg-pink-500',
	green: 'bg-green-500'
};
