// What the root layout does once per page load: desktop look, token hand-off,
// start page, external links and deep links.
import { websiteBaseUrl } from '$lib/config/settings';
import { getEnvironment, mobileShell } from '$lib/platform/environment';
import { invokeHost, listenHost } from '$lib/platform/host';
import { storageGet, storageSet } from '$lib/platform/storage';
import { navigate } from '$lib/platform/navigation';
import { userStore } from '$lib/stores/user.svelte';
import { answerCloseRequest } from '$lib/captureGuard/leaveRequests';
import { handOff, isSessionKey, withoutSessionKeys } from '$lib/session/handOff';

const WEBSITE_PATHS = ['/blog', '/legal', '/support', '/lou', '/share'];

function isWebsitePath(pathname: string): boolean {
	return WEBSITE_PATHS.some((p) => pathname === p || pathname.startsWith(p + '/'));
}

/** Where a clicked link should open outside the web view, or null to leave it to the app. */
export function externalLinkTarget(
	href: string,
	target: string | null,
	location: URL,
	website: string = websiteBaseUrl
): string | null {
	let url: URL;
	try {
		url = new URL(href, location.href);
	} catch {
		return null;
	}
	if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
	const websitePath = url.origin === location.origin && isWebsitePath(url.pathname);
	const leaves = url.origin !== location.origin || target === '_blank' || websitePath;
	if (!leaves) return null;
	if (websitePath) return website.replace(/\/+$/, '') + url.pathname + url.search + url.hash;
	return url.href;
}

/**
 * Turns a deep link into an in-app path. Only the path, query and fragment of
 * a link are ever kept, so a link can never take the web view to another site.
 */
export function deepLinkPath(link: unknown): string {
	let text = typeof link === 'string' ? link : String(link);
	if (text.startsWith('norvane://')) {
		text = text.slice('norvane://'.length);
	} else if (text.includes('://')) {
		try {
			const url = new URL(text);
			text = url.pathname + url.search + url.hash;
		} catch {
			console.log('Could not parse URL object, using raw path');
		}
	}
	if (!text.startsWith('/')) text = '/' + text;
	// "//host/x" would be read as another origin by the router.
	text = text.replace(/^\/{2,}/, '/');
	// A link never carries a session in: the token would replace the user's.
	const hash = text.indexOf('#');
	const beforeHash = hash === -1 ? text : text.slice(0, hash);
	const query = beforeHash.indexOf('?');
	if (query === -1) return text;
	return (
		beforeHash.slice(0, query) +
		withoutSessionKeys(beforeHash.slice(query)) +
		(hash === -1 ? '' : text.slice(hash))
	);
}

export function openDeepLink(link: unknown): void {
	const path = deepLinkPath(link);
	console.log('Deep link navigating to:', path);
	void navigate(path, { replace: true });
}

async function openOutside(url: string): Promise<void> {
	const env = getEnvironment();
	try {
		if (env === 'desktop') {
			await invokeHost('opener.open', { path: url });
			return;
		}
		if (env === 'mobile') {
			await mobileShell.openInAppBrowser(url);
			return;
		}
	} catch (error) {
		console.error('Could not open the link outside the application:', error);
	}
	window.open(url, '_blank', 'noopener');
}

function onDocumentClick(event: MouseEvent): void {
	if (event.defaultPrevented || event.button !== 0) return;
	const start = event.target instanceof Element ? event.target : null;
	const anchor = start?.closest('a[href]') as HTMLAnchorElement | null;
	if (!anchor) return;
	const target = externalLinkTarget(
		anchor.getAttribute('href') ?? '',
		anchor.getAttribute('target'),
		new URL(window.location.href)
	);
	if (!target) return;
	event.preventDefault();
	event.stopPropagation();
	void openOutside(target);
}

/**
 * Stores a session token handed over in the address of the window's first
 * document; returns it when one was taken. A token in any other address is
 * ignored (and removed from it by `finishTokenHandOff`).
 */
export async function takeTokenFromUrl(): Promise<string | null> {
	const url = new URL(window.location.href);
	const token = handOff().tokenFor(url);
	if (!token) return null;
	await storageSet('authToken', token);
	return token;
}

/** Whether the address carries a session key that was not taken. */
export function hasStraySessionKey(): boolean {
	const url = new URL(window.location.href);
	return [...url.searchParams.keys()].some(isSessionKey);
}

/** Fetches the user and usage record for a handed-over token, then removes it from the address. */
export async function finishTokenHandOff(): Promise<void> {
	try {
		await userStore.getUser();
		await userStore.refreshSubscription();
		await dropSessionKeysFromAddress();
	} catch (error) {
		console.error('Failed to auto-login from URL token', error);
	}
}

/** Replaces the address by the same one without its session keys. */
export async function dropSessionKeysFromAddress(): Promise<void> {
	const url = new URL(window.location.href);
	await navigate(url.pathname + withoutSessionKeys(url.search) + url.hash, { replace: true });
}

/** Installs the document and host listeners; returns what undoes them. */
export async function installListeners(): Promise<() => void> {
	const env = getEnvironment();
	const undo: Array<() => void> = [];
	if (env === 'desktop' || env === 'mobile') {
		document.addEventListener('click', onDocumentClick, true);
		undo.push(() => document.removeEventListener('click', onDocumentClick, true));
	}
	try {
		if (env === 'desktop') {
			undo.push(await listenHost('deep-link-received', (payload) => openDeepLink(payload)));
			undo.push(await listenHost('window-close-requested', () => void answerCloseRequest()));
		} else if (env === 'mobile') {
			undo.push(
				await mobileShell.onAppUrlOpen((url) => {
					void mobileShell.closeInAppBrowser().catch(() => {});
					openDeepLink(url);
				})
			);
		}
	} catch (error) {
		console.error('Could not subscribe to deep links:', error);
	}
	return () => undo.forEach((fn) => fn());
}

/** "/" is never a destination: it leads on to the dashboard or the sign-in page. */
export async function startPage(): Promise<void> {
	if (window.location.pathname !== '/') return;
	const token = await storageGet('authToken');
	await navigate(token ? '/dashboard' : '/login', { replace: true });
}
