/// <reference types="node" />
// The desktop host started by WebKitWebDriver, for benchmarks that measure
// the real web view: a private data folder, the page pointed at the stand-in,
// and a virtual display of its own when none is set.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const DRIVER = '/usr/bin/WebKitWebDriver';

function freePort(): Promise<number> {
	return new Promise((done, fail) => {
		const server = createServer();
		server.once('error', fail);
		server.listen(0, '127.0.0.1', () => {
			const port = (server.address() as { port: number }).port;
			server.close(() => done(port));
		});
	});
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The built program, or why there is none. */
export function hostBinary(): { path: string } | { missing: string } {
	const build =
		process.env.NORVANE_BUILD_DIR ??
		resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../build');
	const path = join(build, 'norvane');
	if (!existsSync(path)) return { missing: `no program at ${path} (make native)` };
	if (!existsSync(DRIVER)) return { missing: 'WebKitWebDriver is not installed' };
	return { path };
}

async function startDisplay(): Promise<{ display: string; child: ChildProcess }> {
	for (let n = 140; n < 180; n++) {
		if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
		const child = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
			stdio: 'ignore'
		});
		for (let i = 0; i < 50 && !existsSync(`/tmp/.X11-unix/X${n}`); i++) await sleep(100);
		return { display: `:${n}`, child };
	}
	throw new Error('no free display number');
}

export class HostSession {
	private constructor(
		private driverPort: number,
		private session: string,
		private driver: ChildProcess,
		private xvfb: ChildProcess | null,
		private root: string,
		readonly origin: string
	) {}

	/**
	 * Starts the program with its page pointed at `serviceUrl` (an
	 * http://127.0.0.1:… address) and given the page settings `settings`.
	 */
	static async start(
		binary: string,
		serviceUrl: string,
		settings: Record<string, unknown> = {}
	): Promise<HostSession> {
		const root = mkdtempSync(join(tmpdir(), 'norvane-bench-'));
		const xvfb = process.env.DISPLAY ? null : await startDisplay();
		const assetPort = await freePort();
		const driverPort = await freePort();
		// The page's content security policy admits "localhost" origins only.
		const service = serviceUrl.replace('127.0.0.1', 'localhost');
		const env = {
			...process.env,
			...(xvfb ? { DISPLAY: xvfb.display } : {}),
			XDG_DATA_HOME: join(root, 'data'),
			XDG_CACHE_HOME: join(root, 'cache'),
			XDG_CONFIG_HOME: join(root, 'config'),
			NORVANE_ASSET_PORT: String(assetPort),
			NO_AT_BRIDGE: '1',
			NORVANE_TEST_PAGE_SETTINGS: JSON.stringify({
				apiBaseUrl: service,
				realtimeBaseUrl: service.replace(/^http/, 'ws'),
				...settings
			})
		};
		const driver = spawn(DRIVER, [`--port=${driverPort}`], { env, stdio: 'ignore' });
		// A loaded machine can take well over the default 30 s for one measure.
		const capabilities = {
			alwaysMatch: {
				'webkitgtk:browserOptions': { binary, args: ['--automation'] },
				timeouts: { script: 600000 }
			}
		};
		let session = '';
		let lastError: unknown;
		for (let attempt = 0; attempt < 100 && !session; attempt++) {
			try {
				const answer = await call(driverPort, 'POST', '/session', { capabilities });
				session = (answer as { sessionId: string }).sessionId;
			} catch (error) {
				lastError = error;
				await sleep(200);
			}
		}
		if (!session) {
			driver.kill();
			xvfb?.child.kill();
			throw new Error(`no WebDriver session: ${String(lastError)}`);
		}
		const host = new HostSession(
			driverPort,
			session,
			driver,
			xvfb?.child ?? null,
			root,
			`http://localhost:${assetPort}`
		);
		await host.waitFor("document.readyState === 'complete' && !!window.__NORVANE_HOST__");
		return host;
	}

	/** Runs `script` (a function body) in the page and answers its value. */
	execute(script: string, args: unknown[] = []): Promise<unknown> {
		return call(this.driverPort, 'POST', `/session/${this.session}/execute/sync`, { script, args });
	}

	/** Runs `script`, which ends by calling `done(value)`. */
	executeAsync(script: string, args: unknown[] = []): Promise<unknown> {
		return call(this.driverPort, 'POST', `/session/${this.session}/execute/async`, {
			script: 'const done = arguments[arguments.length - 1];' + script,
			args
		});
	}

	async waitFor(condition: string, timeoutMs = 60000): Promise<void> {
		const end = Date.now() + timeoutMs;
		while (Date.now() < end) {
			const held = await this.execute(`try { return !!(${condition}); } catch { return false; }`);
			if (held === true) return;
			await sleep(50);
		}
		throw new Error(`timed out waiting for ${condition}`);
	}

	async stop(): Promise<void> {
		await call(this.driverPort, 'DELETE', `/session/${this.session}`).catch(() => {});
		this.driver.kill();
		this.xvfb?.kill();
		rmSync(this.root, { recursive: true, force: true });
	}
}

async function call(port: number, method: string, path: string, body?: unknown): Promise<unknown> {
	const response = await fetch(`http://127.0.0.1:${port}${path}`, {
		method,
		headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	const json = (await response.json()) as { value: unknown };
	if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
	return json.value;
}
