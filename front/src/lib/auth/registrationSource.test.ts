import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { captureRegistrationSource, isOwnHost, readRegistrationSource } from './registrationSource';

const SITE = 'norvane.com';
const APP = 'http://localhost:5173/';

function cookie(name: string): string | null {
	const found = document.cookie
		.split(';')
		.map((part) => part.trim())
		.find((part) => part.startsWith(name + '='));
	return found ? decodeURIComponent(found.slice(name.length + 1)) : null;
}

function clearCookies() {
	for (const name of ['utm_source', 'registration_source']) {
		document.cookie = `${name}=; Max-Age=0; Path=/`;
	}
}

beforeEach(clearCookies);
afterEach(clearCookies);

describe('registration source', () => {
	it('keeps a "utm_source" in both cookies and reports it on later visits without it', () => {
		expect(
			captureRegistrationSource(APP + 'register?utm_source=salon', { websiteDomain: SITE })
		).toBe('salon');
		expect(cookie('utm_source')).toBe('salon');
		expect(cookie('registration_source')).toBe('salon');

		const later = APP + 'register';
		expect(
			readRegistrationSource(later, { referrer: 'https://news.example.org/a', websiteDomain: SITE })
		).toBe('salon');
		expect(
			captureRegistrationSource(later, {
				referrer: 'https://news.example.org/a',
				websiteDomain: SITE
			})
		).toBe('salon');
		expect(cookie('registration_source')).toBe('salon');
	});

	it('trims the query value and ignores a blank one', () => {
		expect(
			captureRegistrationSource(APP + '?utm_source=%20salon%20', { websiteDomain: SITE })
		).toBe('salon');
		clearCookies();
		expect(
			captureRegistrationSource(APP + '?utm_source=%20%20', { referrer: '', websiteDomain: SITE })
		).toBeNull();
		expect(document.cookie).toBe('');
	});

	it('a new "utm_source" replaces the kept one', () => {
		captureRegistrationSource(APP + '?utm_source=salon', { websiteDomain: SITE });
		expect(captureRegistrationSource(APP + '?utm_source=podcast', { websiteDomain: SITE })).toBe(
			'podcast'
		);
		expect(readRegistrationSource(APP, { referrer: '', websiteDomain: SITE })).toBe('podcast');
	});

	it('copies a lone "utm_source" cookie to "registration_source"', () => {
		document.cookie = 'utm_source=newsletter; Path=/';
		expect(readRegistrationSource(APP, { referrer: '', websiteDomain: SITE })).toBe('newsletter');
		expect(cookie('registration_source')).toBeNull();
		expect(captureRegistrationSource(APP, { referrer: '', websiteDomain: SITE })).toBe(
			'newsletter'
		);
		expect(cookie('registration_source')).toBe('newsletter');
	});

	it('takes a foreign referrer host as the source', () => {
		const referrer = 'https://www.example.org/article?x=1';
		expect(readRegistrationSource(APP, { referrer, websiteDomain: SITE })).toBe('www.example.org');
		expect(cookie('registration_source')).toBeNull();
		expect(captureRegistrationSource(APP, { referrer, websiteDomain: SITE })).toBe(
			'www.example.org'
		);
		expect(cookie('registration_source')).toBe('www.example.org');
		expect(cookie('utm_source')).toBeNull();
	});

	it.each([
		'https://norvane.com/pricing',
		'https://www.norvane.com/blog/post',
		'https://blog.NORVANE.com/',
		'http://localhost:5173/login',
		'http://app.localhost/',
		'http://127.0.0.1:8787/',
		'not a url',
		''
	])('does not take the referrer %j as a source', (referrer) => {
		expect(captureRegistrationSource(APP, { referrer, websiteDomain: SITE })).toBeNull();
		expect(document.cookie).toBe('');
	});

	it('recognises only the product hosts and their subdomains', () => {
		expect(isOwnHost('norvane.com', SITE)).toBe(true);
		expect(isOwnHost('eu.app.norvane.com', SITE)).toBe(true);
		expect(isOwnHost('evilnorvane.com', SITE)).toBe(false);
		expect(isOwnHost('norvane.com.example.org', SITE)).toBe(false);
		expect(isOwnHost('mylocalhost', SITE)).toBe(false);
	});
});
