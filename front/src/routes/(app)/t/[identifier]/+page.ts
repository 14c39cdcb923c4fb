import { loadTranscriptRoute } from '$lib/transcript/routeLoad';
import type { PageLoad } from './$types';

// Only the identifier reruns the load: removing "authToken" or "redirect"
// from the address must not fetch the document again.
export const load: PageLoad = ({ params, url, untrack }) =>
	loadTranscriptRoute(
		params.identifier,
		untrack(() => new URL(url.href))
	);
