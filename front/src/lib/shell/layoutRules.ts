// What the workspace layout shows for a window width, a page and the
// transcript's full-screen switch, and what the sidebar's parts read.
import type { SpecialVersion } from '$lib/api/types';

/** Below this width the window shows the sidebar or the page, never both. */
export const NARROW_BELOW = 768;

export interface Panes {
	sidebar: boolean;
	content: boolean;
}

export function panes(width: number, pathname: string, fullscreen: boolean): Panes {
	if (width < NARROW_BELOW) {
		const home = pathname === '/dashboard';
		return { sidebar: home, content: !home };
	}
	return { sidebar: !fullscreen, content: true };
}

/** "Nouveau": the new-transcription page on narrow windows, the dashboard (which shows it) otherwise. */
export const newButtonTarget = (width: number): string =>
	width < NARROW_BELOW ? '/new' : '/dashboard';

/** The line under the logo: the organisation, else the speciality with the trade-mark sign. */
export function brandLine(
	organizationName: unknown,
	speciality: string | null | undefined,
	options: SpecialVersion[]
): string {
	if (typeof organizationName === 'string' && organizationName.trim()) return organizationName;
	if (!speciality) return '';
	const label = options.find((o) => o.name === speciality)?.label;
	return label ? label + '™' : '';
}

export interface MenuEntry {
	label: string;
	/** A page, or an action the menu runs. */
	href?: string;
	action?: 'feedback' | 'signOut';
	badge?: boolean;
	separatorBefore?: boolean;
}

export function userMenuEntries(isOrganizationOwner: boolean, isAdmin: boolean): MenuEntry[] {
	const entries: MenuEntry[] = [];
	if (isOrganizationOwner) entries.push({ label: "Gérer l'organisation", href: '/organizations' });
	if (isAdmin) entries.push({ label: 'Admin Panel', href: '/admin' });
	entries.push(
		{ label: 'Équipes', href: '/teams', badge: true },
		{ label: 'Paramètres', href: '/parameters' },
		{ label: 'Aide', action: 'feedback' },
		{ label: 'Déconnexion', action: 'signOut', separatorBefore: true }
	);
	return entries;
}
