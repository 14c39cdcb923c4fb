// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { afterSignInPath, isInAppPath, safeRedirectTarget, takeRedirect } from './redirect';

describe('redirect targets', () => {
	it.each([
		['/t/abc?tab=resume', true],
		['/parameters#preferences', true],
		['/', true],
		['https://example.org', false],
		['//example.org/x', false],
		['/\\example.org', false],
		['javascript:alert(1)', false],
		['/javascript:alert(1)', false],
		['dashboard', false],
		['', false],
		['/\u0009/example.org', false]
	])('%s in app: %s', (target, expected) => {
		expect(isInAppPath(target)).toBe(expected);
		expect(safeRedirectTarget(target)).toBe(expected ? target : '/dashboard');
	});

	it.each([
		[null, '/dashboard'],
		['/t/x?y=1', '/dashboard?redirect=%2Ft%2Fx%3Fy%3D1'],
		['https://example.org', '/dashboard']
	])('after sign-in with %s goes to %s', (redirect, expected) => {
		expect(afterSignInPath(redirect)).toBe(expected);
	});

	it.each([
		['/dashboard?redirect=%2Fnew%3Ftab%3Drecord&x=1', '/dashboard?x=1', '/new?tab=record'],
		['/dashboard?redirect=https%3A%2F%2Fexample.org', '/dashboard', '/dashboard'],
		['/dashboard?redirect=%2F', '/dashboard', '/dashboard'],
		['/dashboard?x=1', '/dashboard?x=1', null]
	])('%s is cleaned to %s and follows %s', (address, cleaned, target) => {
		expect(takeRedirect(new URL(address, 'http://localhost:14273'))).toEqual({ cleaned, target });
	});
});
