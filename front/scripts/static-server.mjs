/// <reference types="node" />
// Serves front/build with the host asset server's lookup: the path, then the
// path + ".html", then "index.html".
import { createServer, type Server } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

const TYPES: Record<string, string> = {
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

async function isFile(path: string): Promise<boolean> {
	try {
		return (await stat(path)).isFile();
	} catch {
		return false;
	}
}

export async function resolveAsset(root: string, requestPath: string): Promise<string> {
	let path = requestPath;
	try {
		path = decodeURIComponent(path);
	} catch {
		// keep it as it came
	}
	path = path.replace(/^\/+/, '');
	const candidates = [path, path + '.html'].map((p) => normalize(join(root, p)));
	for (const candidate of candidates) {
		if (!candidate.startsWith(root + sep)) continue;
		if (await isFile(candidate)) return candidate;
	}
	return join(root, 'index.html');
}

export async function startStaticServer(
	root: string
): Promise<{ url: string; close: () => Promise<void> }> {
	const server: Server = createServer(async (request, response) => {
		try {
			const pathname = new URL(request.url ?? '/', 'http://localhost').pathname;
			const file = await resolveAsset(root, pathname);
			const body = await readFile(file);
			response.writeHead(200, {
				'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
				'Cache-Control': 'no-store'
			});
			response.end(body);
		} catch (error) {
			response.writeHead(500, { 'Content-Type': 'text/plain' });
			response.end(String(error));
		}
	});
	await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
	const { port } = server.address() as AddressInfo;
	return {
		url: `http://127.0.0.1:${port}`,
		close: () =>
			new Promise((resolve) => {
				server.closeAllConnections();
				server.close(() => resolve());
			})
	};
}
