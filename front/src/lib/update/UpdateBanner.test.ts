import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEnvironment } from '$lib/platform/environment';
import { resetHostBridge } from '$lib/platform/host';
import UpdateBanner from './UpdateBanner.svelte';
import { DownloadProgress, UPDATE_PROGRESS_EVENT } from './updateFlow';

type Listener = (record: unknown) => void;

const OFFER = {
	current_version: '0.1.7',
	version: '0.2.0',
	date: '2026-12-01',
	notes: 'Corrections'
};

// A host bridge whose answers the test decides; progress reports are
// delivered as the real bridge does, wrapped in an event record.
function fakeHost(answers: Record<string, () => Promise<unknown>>) {
	const listeners = new Map<string, Listener>();
	const calls: string[] = [];
	const host = {
		invoke: vi.fn((name: string) => {
			calls.push(name);
			const answer = answers[name];
			return answer ? answer() : Promise.reject(`command ${name} not found`);
		}),
		emit: vi.fn(),
		listen: vi.fn((event: string, listener: Listener) => {
			calls.push('listen ' + event);
			listeners.set(event, listener);
			return Promise.resolve(() => {
				calls.push('unlisten ' + event);
				listeners.delete(event);
			});
		})
	};
	window.__NORVANE_HOST__ = host;
	resetEnvironment();
	resetHostBridge();
	const report = (payload: unknown) =>
		listeners.get(UPDATE_PROGRESS_EVENT)?.({ event: UPDATE_PROGRESS_EVENT, id: 1, payload });
	return { calls, report };
}

function deferred() {
	let resolve!: (value: unknown) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}

const percentShown = () => screen.getByRole('progressbar').getAttribute('aria-valuenow');

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	delete window.__NORVANE_HOST__;
	resetEnvironment();
	resetHostBridge();
	vi.restoreAllMocks();
});

describe('DownloadProgress', () => {
	it.each([
		{
			name: 'total from the first report, chunks added, rounded',
			reports: [
				{ event: 'Started', data: { contentLength: 300 } },
				{ event: 'Progress', data: { chunkLength: 100 } },
				{ event: 'Progress', data: { chunkLength: 1 } },
				{ event: 'Progress', data: { chunkLength: 199 } }
			],
			expected: [0, 33, 34, 100]
		},
		{
			name: 'unknown total: no percentage until the end',
			reports: [
				{ event: 'Started', data: { contentLength: null } },
				{ event: 'Progress', data: { chunkLength: 10 } },
				{ event: 'Finished' }
			],
			expected: [null, null, 100]
		},
		{
			name: 'never above 100',
			reports: [
				{ event: 'Started', data: { contentLength: 10 } },
				{ event: 'Progress', data: { chunkLength: 25 } }
			],
			expected: [0, 100]
		}
	])('$name', ({ reports, expected }) => {
		const progress = new DownloadProgress();
		expect(reports.map((report) => progress.add(report))).toEqual(expected);
	});
});

describe('UpdateBanner', () => {
	it('shows nothing outside the desktop host', async () => {
		render(UpdateBanner);
		await new Promise((resolve) => setTimeout(resolve, 20));
		expect(screen.queryByTestId('update-banner')).toBeNull();
	});

	it('shows nothing when no update is offered, and logs a failed check', async () => {
		fakeHost({ 'updater.check': () => Promise.resolve(null) });
		render(UpdateBanner);
		await new Promise((resolve) => setTimeout(resolve, 20));
		expect(screen.queryByTestId('update-banner')).toBeNull();
		cleanup();

		fakeHost({ 'updater.check': () => Promise.reject('Could not fetch a valid release JSON') });
		render(UpdateBanner);
		await waitFor(() =>
			expect(console.error).toHaveBeenCalledWith(
				'Update check failed:',
				'Could not fetch a valid release JSON'
			)
		);
		expect(screen.queryByTestId('update-banner')).toBeNull();
	});

	it('offers the version; "Plus tard" hides it', async () => {
		fakeHost({ 'updater.check': () => Promise.resolve(OFFER) });
		render(UpdateBanner);
		const banner = await screen.findByTestId('update-banner');
		expect(banner.textContent?.replace(/\s+/g, ' ').trim()).toContain(
			'Une nouvelle version de Norvane est disponible (0.2.0)'
		);
		await fireEvent.click(screen.getByRole('button', { name: 'Plus tard' }));
		expect(screen.queryByTestId('update-banner')).toBeNull();
	});

	it('installs with progress subscribed first, then relaunches', async () => {
		const install = deferred();
		const { calls, report } = fakeHost({
			'updater.check': () => Promise.resolve(OFFER),
			'updater.download_and_install': () => install.promise,
			'process.restart': () => Promise.resolve(null)
		});
		render(UpdateBanner);
		await fireEvent.click(await screen.findByRole('button', { name: 'Installer' }));
		await waitFor(() => expect(calls).toContain('updater.download_and_install'));
		expect(calls.indexOf('listen ' + UPDATE_PROGRESS_EVENT)).toBeLessThan(
			calls.indexOf('updater.download_and_install')
		);
		expect(screen.queryByRole('button', { name: 'Installer' })).toBeNull();

		report({ event: 'Started', data: { contentLength: 4000 } });
		report({ event: 'Progress', data: { chunkLength: 1000 } });
		await waitFor(() => expect(percentShown()).toBe('25'));
		expect(screen.getByTestId('update-percent').textContent).toBe('25 %');
		report({ event: 'Progress', data: { chunkLength: 3000 } });
		await waitFor(() => expect(percentShown()).toBe('100'));
		expect(calls).not.toContain('process.restart');

		install.resolve(null);
		await waitFor(() => expect(calls).toContain('process.restart'));
		expect(calls.indexOf('unlisten ' + UPDATE_PROGRESS_EVENT)).toBeLessThan(
			calls.indexOf('process.restart')
		);
	});

	it.each([
		{ failing: 'updater.download_and_install', error: 'The update signature is not valid' },
		{ failing: 'process.restart', error: 'Failed to restart: Permission denied' }
	])('a failure of $failing is logged and the buttons come back', async ({ failing, error }) => {
		const { calls } = fakeHost({
			'updater.check': () => Promise.resolve(OFFER),
			'updater.download_and_install': () =>
				failing === 'updater.download_and_install' ? Promise.reject(error) : Promise.resolve(null),
			'process.restart': () => Promise.reject(error)
		});
		render(UpdateBanner);
		await fireEvent.click(await screen.findByRole('button', { name: 'Installer' }));
		await waitFor(() =>
			expect(console.error).toHaveBeenCalledWith('Update install failed:', error)
		);
		expect(await screen.findByRole('button', { name: 'Installer' })).toBeTruthy();
		expect(screen.getByRole('button', { name: 'Plus tard' })).toBeTruthy();
		expect(calls).toContain('unlisten ' + UPDATE_PROGRESS_EVENT);
		if (failing === 'updater.download_and_install') expect(calls).not.toContain('process.restart');
	});
});
