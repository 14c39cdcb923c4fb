// Tailwind classes per speaker colour, written out so that the build keeps them.
const CLASSES: Record<string, { chip: string; dot: string }> = {
	blue: { chip: 'bg-blue-50 text-blue-800 ring-blue-200', dot: 'bg-blue-500' },
	green: { chip: 'bg-green-50 text-green-800 ring-green-200', dot: 'bg-green-500' },
	orange: { chip: 'bg-orange-50 text-orange-800 ring-orange-200', dot: 'bg-orange-500' },
	yellow: { chip: 'bg-yellow-50 text-yellow-800 ring-yellow-200', dot: 'bg-yellow-500' },
	red: { chip: 'bg-red-50 text-red-800 ring-red-200', dot: 'bg-red-500' },
	violet: { chip: 'bg-violet-50 text-violet-800 ring-violet-200', dot: 'bg-violet-500' },
	rose: { chip: 'bg-rose-50 text-rose-800 ring-rose-200', dot: 'bg-rose-500' },
	pink: { chip: 'bg-pink-50 text-pink-800 ring-pink-200', dot: 'bg-pink-500' },
	teal: { chip: 'bg-teal-50 text-teal-800 ring-teal-200', dot: 'bg-teal-500' },
	fuchsia: { chip: 'bg-fuchsia-50 text-fuchsia-800 ring-fuchsia-200', dot: 'bg-fuchsia-500' },
	amber: { chip: 'bg-amber-50 text-amber-800 ring-amber-200', dot: 'bg-amber-500' },
	lime: { chip: 'bg-lime-50 text-lime-800 ring-lime-200', dot: 'bg-lime-500' },
	sky: { chip: 'bg-sky-50 text-sky-800 ring-sky-200', dot: 'bg-sky-500' },
	gray: { chip: 'bg-slate-100 text-slate-700 ring-slate-200', dot: 'bg-slate-400' }
};

export const speakerClasses = (color: string) => CLASSES[color] ?? CLASSES.gray;
