// Usage events: fire and forget, never awaited, answers ignored.
import { buildApiUrl, getAuthHeaders } from '$lib/api/client';

export function trackEvent(name: string, metadata: unknown = null): void {
	if (!name) return;
	try {
		void getAuthHeaders()
			.then((auth) =>
				fetch(buildApiUrl('/tracking/track'), {
					method: 'POST',
					headers: { 'Content-Type': 'application/json', ...auth },
					body: JSON.stringify({ event_name: name, metadata })
				})
			)
			.catch(() => {});
	} catch (error) {
		console.error('Tracking failed:', error);
	}
}

export type TrackDescriptor = string | { name: string; data?: unknown };

/** Element action: `use:trackClick={"event_name"}` or `use:trackClick={{ name, data }}`. */
export function trackClick(node: HTMLElement, descriptor: TrackDescriptor) {
	let current = descriptor;
	const onClick = () => {
		if (typeof current === 'string') trackEvent(current);
		else if (current) trackEvent(current.name, current.data ?? null);
	};
	node.addEventListener('click', onClick);
	return {
		update(next: TrackDescriptor) {
			current = next;
		},
		destroy() {
			node.removeEventListener('click', onClick);
		}
	};
}
