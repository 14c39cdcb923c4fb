/// <reference types="node" />
// Front-end benchmarks (bench/*.bench.ts): the built front end against the
// stand-in, in Debian's Chromium (and the desktop host where a file says so).
// They print figures and never take part in the tests.
import { defineConfig } from 'vitest/config';

export default defineConfig({
	test: {
		include: ['bench/**/*.bench.ts'],
		environment: 'node',
		globalSetup: ['./tests/e2e/support/global-setup.ts'],
		fileParallelism: false,
		testTimeout: 600000,
		hookTimeout: 300000
	}
});
