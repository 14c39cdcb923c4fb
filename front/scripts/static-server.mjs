// Serves front/build with the host asset server's lookup and caching: the path, then the
// path + ".html", then "index.html". Used by the browser tests and `npm run size`.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

/** @type {Record<string, string>} */
const TYPES = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.ico': 'image/x-icon',
	'.woff2': 'font/woff2',
	'.txt': 'text/plain; charset=utf-8'
};

/** @param {string} path */
async function isFile(path) {
	try {
		return (await stat(path)).isFile();
	} catch {
		return false;
	}
}

/**
 * The file that answers a request path; never outside `root`.
 * @param {string} root
 * @param {string} requestPath
 */
export async function resolveAsset(root, requestPath) {
	let path = requestPath;
	try {
		path = decodeURIComponent(path);
	} catch {
		// keep it as it came
	}
	path = path.replace(/^\/+/, '');
	for (const candidate of [path, path + '.html'].map((p) => normalize(join(root, p)))) {
		if (!candidate.startsWith(root + sep)) continue;
		if (await isFile(candidate)) return candidate;
	}
	return join(root, 'index.html');
}

/**
 * The host's caching: the build's hashed files never change, so a page keeps
 * them across its navigations; everything else is checked again on each load.
 * @param {string} root
 * @param {string} file
 */
function cacheControl(root, file) {
	const immutable = file.startsWith(join(root, '_app', 'immutable') + sep);
	return immutable && extname(file) !== '.html'
		? 'public, max-age=31536000, immutable'
		: 'no-cache';
}

/**
 * @param {string} root
 * @returns {Promise<{ url: string, close: () => Promise<void> }>}
 */
export async function startStaticServer(root) {
	const server = createServer(async (request, response) => {
		try {
			const pathname = new URL(request.url ?? '/', 'http://localhost').pathname;
			const file = await resolveAsset(root, pathname);
			const body = await readFile(file);
			response.writeHead(200, {
				'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
				'Cache-Control': cacheControl(root, file)
			});
			response.end(body);
		} catch (error) {
			response.writeHead(500, { 'Content-Type': 'text/plain' });
			response.end(String(error));
		}
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
	const address = server.address();
	const port = typeof address === 'object' && address ? address.port : 0;
	return {
		url: `http://127.0.0.1:${port}`,
		close: () =>
			new Promise((resolve) => {
				server.closeAllConnections();
				server.close(() => resolve());
			})
	};
}
