// Where a new user came from. The first marketing source seen ("utm_source"
// query, else a foreign referrer) is kept in cookies for 30 days so that a
// registration days later still reports it.
import { websiteBaseUrl } from '$lib/config/settings';

const UTM_COOKIE = 'utm_source';
const SOURCE_COOKIE = 'registration_source';
const MAX_AGE_SECONDS = 30 * 24 * 60 * 60;

export interface RegistrationSourceOptions {
	/** The referring page; the document's referrer by default. */
	referrer?: string;
	/** The website's own domain; by default the setting, else the website origin's host without "www.". */
	websiteDomain?: string;
}

function defaultWebsiteDomain(): string {
	const configured = (import.meta.env.VITE_WEBSITE_DOMAIN ?? '').trim();
	if (configured) return configured.toLowerCase();
	try {
		return new URL(websiteBaseUrl).hostname.toLowerCase().replace(/^www\./, '');
	} catch {
		return '';
	}
}

/** True for the product's own hosts: the website's domain, localhost, 127.0.0.1 and their subdomains. */
export function isOwnHost(host: string, websiteDomain: string = defaultWebsiteDomain()): boolean {
	const name = host.toLowerCase().replace(/\.$/, '');
	const own = [websiteDomain.toLowerCase(), 'localhost', '127.0.0.1'].filter((h) => h !== '');
	return own.some((h) => name === h || name.endsWith('.' + h));
}

function readCookie(name: string): string | null {
	if (typeof document === 'undefined') return null;
	for (const part of document.cookie.split(';')) {
		const cut = part.indexOf('=');
		if (cut === -1 || part.slice(0, cut).trim() !== name) continue;
		const raw = part.slice(cut + 1).trim();
		try {
			return decodeURIComponent(raw);
		} catch {
			return raw;
		}
	}
	return null;
}

function writeCookie(name: string, value: string): void {
	if (typeof document === 'undefined') return;
	document.cookie = `${name}=${encodeURIComponent(value)}; Max-Age=${MAX_AGE_SECONDS}; Path=/; SameSite=Lax`;
}

function queryUtmSource(pageUrl: URL | string): string | null {
	let url: URL;
	try {
		url = new URL(String(pageUrl));
	} catch {
		return null;
	}
	const value = url.searchParams.get('utm_source')?.trim() ?? '';
	return value === '' ? null : value;
}

function foreignReferrerHost(referrer: string, websiteDomain: string): string | null {
	if (!referrer) return null;
	let host: string;
	try {
		host = new URL(referrer).hostname;
	} catch {
		return null;
	}
	if (!host || isOwnHost(host, websiteDomain)) return null;
	return host;
}

function nonEmpty(value: string | null): string | null {
	return value !== null && value.trim() !== '' ? value : null;
}

function resolve(
	pageUrl: URL | string,
	options: RegistrationSourceOptions,
	write: boolean
): string | null {
	const fromQuery = queryUtmSource(pageUrl);
	if (fromQuery !== null) {
		if (write) {
			writeCookie(UTM_COOKIE, fromQuery);
			writeCookie(SOURCE_COOKIE, fromQuery);
		}
		return fromQuery;
	}
	const kept = nonEmpty(readCookie(SOURCE_COOKIE));
	if (kept !== null) return kept;
	const utm = nonEmpty(readCookie(UTM_COOKIE));
	if (utm !== null) {
		if (write) writeCookie(SOURCE_COOKIE, utm);
		return utm;
	}
	const referrer = options.referrer ?? (typeof document !== 'undefined' ? document.referrer : '');
	const host = foreignReferrerHost(referrer, options.websiteDomain ?? defaultWebsiteDomain());
	if (host !== null && write) writeCookie(SOURCE_COOKIE, host);
	return host;
}

// Cookies can be refused (sandboxed or privacy settings): the source is then
// simply unknown, never an error for start-up or registration.
function safely(run: () => string | null): string | null {
	try {
		return run();
	} catch (error) {
		console.error('Registration source unavailable:', error);
		return null;
	}
}

/** Run on every start: records the visit's source in the cookies and returns it. */
export function captureRegistrationSource(
	pageUrl: URL | string,
	options: RegistrationSourceOptions = {}
): string | null {
	return safely(() => resolve(pageUrl, options, true));
}

/** The source to report with a registration; writes nothing. */
export function readRegistrationSource(
	pageUrl: URL | string,
	options: RegistrationSourceOptions = {}
): string | null {
	return safely(() => resolve(pageUrl, options, false));
}
