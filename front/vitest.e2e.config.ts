/// <reference types="node" />
// Browser end-to-end tests: the built front end, served like the host's asset
// server does, against the local service stand-in, in Debian's Chromium.
import { defineConfig } from 'vitest/config';

// Files one by one unless NORVANE_E2E_WORKERS asks for more at a time; each
// worker then has its own stand-in (see support/global-setup.ts).
const workers = Math.max(1, Number(process.env.NORVANE_E2E_WORKERS ?? 1) || 1);

export default defineConfig({
	test: {
		include: ['tests/e2e/**/*.test.ts'],
		environment: 'node',
		globalSetup: ['./tests/e2e/support/global-setup.ts'],
		fileParallelism: workers > 1,
		maxWorkers: workers,
		// The files of a worker run in one process: they share its Chromium
		// (support/suite.ts) and its loaded modules instead of starting both anew.
		isolate: false,
		// A page on a loaded machine answers in seconds, not in the default one:
		// `expect.poll` waits as long as `eventually` does.
		expect: { poll: { timeout: 10000 } },
		testTimeout: 60000,
		hookTimeout: 120000
	}
});
