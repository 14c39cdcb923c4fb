// Routes are "METHOD /path/{param}" patterns, matched segment by segment.

export class Router {
	constructor() {
		this.routes = [];
	}

	add(method, pattern, handler, options = {}) {
		const segments = pattern.split('/').filter(Boolean);
		this.routes.push({ method: method.toUpperCase(), pattern, segments, handler, options });
	}

	match(method, path) {
		const parts = path.split('/').filter(Boolean);
		let pathMatched = false;
		for (const route of this.routes) {
			const params = matchSegments(route.segments, parts);
			if (!params) continue;
			pathMatched = true;
			if (route.method === method) return { route, params };
		}
		return pathMatched ? { methodNotAllowed: true } : null;
	}
}

function matchSegments(segments, parts) {
	if (segments.length !== parts.length) return null;
	const params = {};
	for (let i = 0; i < segments.length; i++) {
		const segment = segments[i];
		if (segment.startsWith('{') && segment.endsWith('}')) {
			try {
				params[segment.slice(1, -1)] = decodeURIComponent(parts[i]);
			} catch {
				return null;
			}
		} else if (segment !== parts[i]) {
			return null;
		}
	}
	return params;
}
