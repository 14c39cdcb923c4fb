/// <reference types="node" />
// Runs a page script (see pageScripts) in Chromium or in the desktop host.
import type { Page } from 'playwright-core';
import type { HostSession } from './host';

export function inChromium<T>(page: Page, script: string, args: unknown[]): Promise<T> {
	return page.evaluate(`(async (args) => { ${script} })(${JSON.stringify(args)})`) as Promise<T>;
}

export async function inHost<T>(host: HostSession, script: string, args: unknown[]): Promise<T> {
	const answer = (await host.executeAsync(
		`(async (args) => { ${script} })(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
		[args]
	)) as T & { error?: string };
	if (answer && typeof answer === 'object' && 'error' in answer && answer.error)
		throw new Error(answer.error);
	return answer;
}
