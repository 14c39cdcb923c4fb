// What "/dashboard" and "/new" do on arrival before showing the screen: follow
// a "redirect", and on "/dashboard" send a narrow window holding a recording
// hand-off to "/new".
import { takeRedirect } from '$lib/session/redirect';

export const NARROW_WIDTH = 768;

export type Arrival =
	| { kind: 'stay' }
	| { kind: 'clean'; path: string }
	| { kind: 'leave'; path: string; replace: boolean };

export function arrival(url: URL, self: '/dashboard' | '/new', windowWidth: number): Arrival {
	const { cleaned, target } = takeRedirect(url);
	if (target !== null) {
		if (target === self) return { kind: 'clean', path: cleaned };
		return { kind: 'leave', path: target, replace: false };
	}
	if (
		self === '/dashboard' &&
		url.searchParams.has('pendingRecordingId') &&
		windowWidth < NARROW_WIDTH
	) {
		return { kind: 'leave', path: '/new' + url.search, replace: true };
	}
	return { kind: 'stay' };
}
