// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

vi.mock('$lib/platform/navigation', () => ({
	navigate: vi.fn(() => Promise.resolve()),
	loadPage: vi.fn(),
	currentPathAndQuery: () => '/'
}));

import { deepLinkPath, externalLinkTarget } from './startup';

describe('deep links', () => {
	it.each([
		['norvane://new?tab=record', '/new?tab=record'],
		['/new?tab=record', '/new?tab=record'],
		['new?tab=record', '/new?tab=record'],
		['https://evil.example/t/abc?x=1#y', '/t/abc?x=1#y'],
		['norvane:////evil.example/path', '/evil.example/path'],
		['//evil.example/path', '/evil.example/path'],
		['bad://[', '/bad://['],
		[42, '/42'],
		['norvane://nowhere?authToken=X', '/nowhere'],
		['norvane://t/abc?vue=1&AUTHTOKEN=X&access_token=Y#authToken=z', '/t/abc?vue=1#authToken=z'],
		['https://evil.example/dashboard?token=X&tab=record', '/dashboard?tab=record']
	])('%s opens %s', (link, expected) => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		expect(deepLinkPath(link)).toBe(expected);
	});
});

describe('external links', () => {
	const here = new URL('http://localhost:14273/dashboard');
	const site = 'https://www.norvane.com';
	it.each([
		['/parameters', null, null],
		['https://example.org/a', null, 'https://example.org/a'],
		['/parameters', '_blank', 'http://localhost:14273/parameters'],
		['/legal/cgu?x=1#h', null, 'https://www.norvane.com/legal/cgu?x=1#h'],
		['/share/abc', null, 'https://www.norvane.com/share/abc'],
		['/blogueur', null, null],
		['mailto:a@b.fr', null, null]
	])('%s (target %s) → %s', (href, target, expected) => {
		expect(externalLinkTarget(href, target, here, site)).toBe(expected);
	});
});
