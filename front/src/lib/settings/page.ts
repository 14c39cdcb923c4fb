// The settings page's tab, mirrored in the address fragment, and its
// "redirect" parameter.

export type SettingsTab = 'account' | 'preferences';

/** The tab a fragment names, or null when it names none. */
export function tabFromHash(hash: string): SettingsTab | null {
	const name = hash.replace(/^#/, '');
	return name === 'account' || name === 'preferences' ? name : null;
}

/** A "redirect" target kept only when it is a path of this app. */
export function redirectTarget(value: string | null): string | null {
	if (!value || !value.startsWith('/') || value.startsWith('//') || value.includes('\\'))
		return null;
	return value;
}
