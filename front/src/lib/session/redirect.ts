// "redirect" queries are followed only inside the application, so that a
// crafted link cannot send a freshly signed-in user to a foreign site.

/** True for an in-application path: one leading "/", not "//", no scheme. */
export function isInAppPath(target: string | null | undefined): target is string {
	if (typeof target !== 'string' || target === '') return false;
	if (!target.startsWith('/') || target.startsWith('//')) return false;
	// Browsers treat "\" like "/" in paths: "/\evil.org" would leave the origin.
	if (target.includes('\\')) return false;
	// Control characters are dropped by URL parsing and could hide a scheme or "//".
	// eslint-disable-next-line no-control-regex
	if (/[\u0000-\u001f\u007f]/.test(target)) return false;
	return !/^\/*[a-z][a-z0-9+.-]*:/i.test(target);
}

/** Where to go for a "redirect" value: the value when it stays in the app, else "/dashboard". */
export function safeRedirectTarget(target: string | null | undefined): string {
	return isInAppPath(target) ? target : '/dashboard';
}

/** Sign-in success: "/dashboard", or "/dashboard?redirect=" + the encoded in-app target. */
export function afterSignInPath(redirect: string | null | undefined): string {
	if (!redirect) return '/dashboard';
	if (!isInAppPath(redirect)) return '/dashboard';
	return '/dashboard?redirect=' + encodeURIComponent(redirect);
}

/**
 * For "/dashboard" and "/new" on mount: read "redirect", drop it from the
 * address and say where to go (null when there is nothing to follow). On
 * "/dashboard" a target of "/" (or any refused target) stays on "/dashboard".
 */
export function takeRedirect(url: URL): { cleaned: string; target: string | null } {
	const redirect = url.searchParams.get('redirect');
	const rest = new URL(url.href);
	rest.searchParams.delete('redirect');
	const cleaned = rest.pathname + rest.search + rest.hash;
	if (redirect === null) return { cleaned, target: null };
	let target = safeRedirectTarget(redirect);
	if (target === '/') target = '/dashboard';
	return { cleaned, target };
}
