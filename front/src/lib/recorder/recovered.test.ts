import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEnvironment } from '$lib/platform/environment';
import { resetHostBridge } from '$lib/platform/host';
import { localRecordings } from './localRecordings';
import {
	adoptRecoveredRecordings,
	notesFromDisk,
	recoveredName,
	resetRecoveredAdoption
} from './recovered';
import type { LocalRecording } from './types';

// 15 Dec 2026, 14:32 on this machine's clock.
const STARTED = new Date(2026, 11, 15, 14, 32, 10).getTime();

/** A desktop host with an index text and one report of recovered recordings. */
function fakeHost(report: unknown, index = '[]') {
	const state = { index, takes: 0 };
	const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
		switch (name) {
			case 'take_recovered_recordings':
				return state.takes++ === 0 ? report : { recordings: [], set_aside: [] };
			case 'read_recordings_index':
				return state.index;
			case 'write_recordings_index':
				state.index = String(args.data);
				return null;
			default:
				throw `unknown command ${name}`;
		}
	});
	window.__NORVANE_HOST__ = { invoke, listen: vi.fn(), emit: vi.fn() };
	resetEnvironment();
	resetHostBridge();
	resetRecoveredAdoption();
	return state;
}

const indexOf = (state: { index: string }) => JSON.parse(state.index) as LocalRecording[];
const toasts = () =>
	[...document.querySelectorAll('[data-toast-kind]')].map((card) => ({
		kind: card.getAttribute('data-toast-kind'),
		text: card.querySelector('.toast-message')?.textContent
	}));

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	document.body.innerHTML = '';
});
afterEach(() => {
	delete window.__NORVANE_HOST__;
	resetEnvironment();
	resetHostBridge();
	vi.restoreAllMocks();
});

describe('recovered recordings', () => {
	it('are named after when they started, with nothing a file name refuses', () => {
		expect(recoveredName(STARTED)).toBe('Enregistrement récupéré du 15 déc. 2026 à 14h32');
		expect(recoveredName(STARTED)).not.toMatch(/[\\/:*?"<>|]/);
	});

	it('join the index once, marked, dated and with their notes, and say so', async () => {
		const state = fakeHost(
			{
				recordings: [
					{
						file_path: '/data/recordings/188a.m4a',
						ms_duration: 5230,
						mime_type: 'audio/mp4',
						started_at: STARTED,
						interrupted: true,
						notes: {
							notes: [
								{ id: 'n1', timestamp: 1.5, text: '<img src=x onerror=alert(1)>', createdAt: 7 },
								{ id: 'bad', timestamp: 'soon', text: 'dropped' }
							],
							flags: [{ id: 'f1', timestamp: 3, label: 'Repère 1' }, 'nonsense']
						}
					},
					// Already in the index (a second copy of the page took it): not added twice.
					{ file_path: '/data/recordings/1111.m4a', ms_duration: 1000, started_at: STARTED }
				],
				set_aside: []
			},
			JSON.stringify([{ id: 'old', name: 'Ancien', createdAt: 1, filePath: '/x/1111.m4a' }])
		);

		expect(await adoptRecoveredRecordings()).toBe(1);
		expect(await adoptRecoveredRecordings()).toBe(1); // the same run, not a second take
		const index = indexOf(state);
		expect(index).toHaveLength(2);
		const added = index.find((item) => item.id !== 'old')!;
		expect(added).toMatchObject({
			name: 'Enregistrement récupéré du 15 déc. 2026 à 14h32',
			duration: 5.23,
			createdAt: STARTED,
			mimeType: 'audio/mp4',
			filePath: '/data/recordings/188a.m4a',
			recovered: true,
			notes: [{ id: 'n1', timestamp: 1.5, text: '<img src=x onerror=alert(1)>', createdAt: 7 }],
			flags: [{ id: 'f1', timestamp: 3, label: 'Repère 1' }]
		});
		expect(toasts()).toEqual([
			{
				kind: 'success',
				text: 'Un enregistrement interrompu a été récupéré. Il apparaît dans vos enregistrements.'
			}
		]);
		expect(document.querySelector('.toast-message img')).toBeNull();

		// Opening it once drops the mark; the rest of the entry stays.
		await localRecordings.markOpened(added.id);
		const opened = indexOf(state).find((item) => item.id === added.id)!;
		expect(opened.recovered).toBeUndefined();
		expect(opened.notes).toHaveLength(1);

		// The next page load of the same run gets nothing new.
		resetRecoveredAdoption();
		expect(await adoptRecoveredRecordings()).toBe(0);
		expect(indexOf(state)).toHaveLength(2);
	});

	it('files the host set aside are reported in French, and nothing is added', async () => {
		const state = fakeHost({
			recordings: [],
			set_aside: [
				{ file_name: 'a.m4a', moved_to: '/r/damaged/a.m4a', reason: 'an empty file' },
				{ file_name: 'b.m4a', moved_to: '/r/damaged/b.m4a', reason: 'no audio in the file' }
			]
		});
		expect(await adoptRecoveredRecordings()).toBe(0);
		expect(state.index).toBe('[]');
		expect(toasts()).toEqual([
			{
				kind: 'error',
				text: '2 enregistrements interrompus n’ont pas pu être récupérés : leurs fichiers ne contiennent aucun son lisible. Ils ont été conservés dans le dossier « damaged » des enregistrements.'
			}
		]);
	});

	it('a host without the command, or outside the desktop host, changes nothing', async () => {
		fakeHost(null);
		window.__NORVANE_HOST__!.invoke = vi.fn(async () => {
			throw 'unknown command';
		});
		resetHostBridge();
		expect(await adoptRecoveredRecordings()).toBe(0);
		delete window.__NORVANE_HOST__;
		resetEnvironment();
		resetRecoveredAdoption();
		expect(await adoptRecoveredRecordings()).toBe(0);
	});

	it('notes read back from disk keep only well-formed entries', () => {
		expect(notesFromDisk(null)).toEqual({ notes: [], flags: [] });
		expect(notesFromDisk({ notes: 'x', flags: { a: 1 } })).toEqual({ notes: [], flags: [] });
		const { notes, flags } = notesFromDisk({
			notes: [{ timestamp: -2, text: 'sans id' }],
			flags: [{ id: 7, timestamp: Infinity, label: 'x' }]
		});
		expect(notes).toHaveLength(1);
		expect(notes[0].timestamp).toBe(0);
		expect(typeof notes[0].id).toBe('string');
		expect(flags).toEqual([]);
	});
});
