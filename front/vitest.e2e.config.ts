/// <reference types="node" />
// Browser end-to-end tests: the built front end, served like the host's asset
// server does, against the local service stand-in, in Debian's Chromium.
import { defineConfig } from 'vitest/config';

export default defineConfig({
	test: {
		include: ['tests/e2e/**/*.test.ts'],
		environment: 'node',
		globalSetup: ['./tests/e2e/support/global-setup.ts'],
		// One browser and one stand-in shared by every file: run the files one by one.
		fileParallelism: false,
		testTimeout: 60000,
		hookTimeout: 120000
	}
});
