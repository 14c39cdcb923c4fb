// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	concurrency,
	fileItems,
	itemBody,
	jobFinished,
	linkItems,
	sentQuickActions,
	uploadName,
	withDefault,
	type BatchDefaults,
	type BatchItem
} from './batch';
import { clampProgress, exportBody, formatSize, phaseLabel } from './folderExport';
import { emptyOrganizationForm, organizationBody } from './organization';

describe('uploadName', () => {
	it.each([
		['réunion.mp3', 'réunion-1700-0.mp3'],
		['a\\b.wav', 'a-b-1700-0.wav'],
		['a/b.wav', 'a-b-1700-0.wav'],
		['a:b.wav', 'a-b-1700-0.wav'],
		['a*b.wav', 'a-b-1700-0.wav'],
		['a?b.wav', 'a-b-1700-0.wav'],
		['a"b.wav', 'a-b-1700-0.wav'],
		['a<b.wav', 'a-b-1700-0.wav'],
		['a>b.wav', 'a-b-1700-0.wav'],
		['a|b.wav', 'a-b-1700-0.wav'],
		['a<>:|b.m4a', 'a-b-1700-0.m4a'],
		['???.mp4', 'audio-1700-0.mp4'],
		['sans extension', 'sans extension-1700-0'],
		['point-final-.ogg', 'point-final--1700-0.ogg']
	])('%j → %j', (name, expected) => expect(uploadName(name, 1700, 0)).toBe(expected));

	it('carries the row', () => expect(uploadName('x.mp3', 5, 7)).toBe('x-5-7.mp3'));
});

const defaults: BatchDefaults = {
	folderId: 3,
	splitAudioHourly: true,
	quickActionIds: [1, null, 2]
};
const ids = () => {
	let n = 0;
	return () => `i${++n}`;
};

describe('batch items', () => {
	it('from files: the title is the name without its extension, the defaults applied', () => {
		const [item] = fileItems([new File(['x'], 'Point équipe.m4a')], defaults, ids());
		expect(item).toMatchObject({
			source: 'file',
			title: 'Point équipe',
			folderId: 3,
			splitAudioHourly: true,
			quickActionIds: [1, null, 2],
			uploadStatus: 'pending',
			uploadFileName: null
		});
	});

	it('from links: blank lines skipped, unchanged rows keep their settings', () => {
		const first = linkItems('https://a\n\n  https://b  \r\n', [], defaults, ids());
		expect(first.map((i) => i.url)).toEqual(['https://a', 'https://b']);
		const edited = [{ ...first[0], title: 'Gardé', folderId: null }, first[1]];
		const again = linkItems('https://a\nhttps://c\n', edited, defaults, ids());
		expect(again[0]).toBe(edited[0]);
		expect(again[1]).toMatchObject({ url: 'https://c', title: '', folderId: 3 });
	});

	it('a changed default rewrites that field on every item', () => {
		const items = linkItems('https://a\nhttps://b', [], defaults, ids());
		const next = withDefault(items, 'folderId', null);
		expect(next.map((i) => i.folderId)).toEqual([null, null]);
		expect(next.map((i) => i.splitAudioHourly)).toEqual([true, true]);
	});
});

describe('items sent', () => {
	it.each([
		[
			[1, null, 2],
			[1, 2]
		],
		[[0, -1, 2.5], []],
		[['3', 4, null], [4]],
		[
			[5, 6, 7, 8],
			[5, 6, 7]
		]
	])('quick actions %j → %j', (slots, sent) => expect(sentQuickActions(slots)).toEqual(sent));

	it('files by their uploaded name, links by their address; blank titles as null', () => {
		const [file] = fileItems([new File(['x'], 'a.mp3')], defaults, ids());
		const uploaded: BatchItem = { ...file, uploadFileName: 'a-1-0.mp3', title: '  ' };
		expect(itemBody(uploaded)).toEqual({
			source: 'file',
			file_name: 'a-1-0.mp3',
			title: null,
			folder_id: 3,
			split_audio_hourly: true,
			quick_action_ids: [1, 2]
		});
		const [link] = linkItems('https://v', [], defaults, ids());
		expect(itemBody({ ...link, title: ' Titre ' })).toMatchObject({
			source: 'youtube',
			youtube_url: 'https://v',
			title: 'Titre'
		});
	});

	it.each([
		['0', 1],
		['4', 4],
		['13', 12],
		['abc', 4]
	])('concurrency %j → %j', (value, expected) => expect(concurrency(value)).toBe(expected));
});

describe('job finished', () => {
	it.each([
		['queued', false],
		['running', false],
		['completed', true],
		['completed_with_errors', true],
		['failed', true],
		[undefined, false]
	])('%j → %j', (status, finished) => expect(jobFinished(status)).toBe(finished));
});

describe('organisation form', () => {
	it('needs a name and an owner address; blanks go as null, seats as a number', () => {
		expect(organizationBody({ ...emptyOrganizationForm(), name: 'Acme' })).toBeNull();
		expect(
			organizationBody({
				...emptyOrganizationForm(),
				name: ' Acme ',
				owner_email: 'chef@acme.fr',
				owner_first_name: ' ',
				seats_limit: 'beaucoup'
			})
		).toEqual({
			name: 'Acme',
			owner_email: 'chef@acme.fr',
			owner_first_name: null,
			owner_last_name: null,
			owner_country: null,
			owner_special_version: null,
			seats_limit: 10
		});
	});
});

describe('debug folder export', () => {
	it.each([
		['', '', null],
		['3', 'Clients', null],
		['-2', '', null],
		['1.5', '', null],
		['7', '', { folder_id: 7, folder_name: null, include_audio: true }],
		['', 'Clients', { folder_id: null, folder_name: 'Clients', include_audio: true }]
	])('id %j, name %j', (id, name, body) => expect(exportBody(id, name, true)).toEqual(body));

	it.each([
		['queued', 'En attente'],
		['fetching_audio', 'Génération'],
		['error', 'Erreur'],
		['autre', 'Inactif'],
		[null, 'Inactif']
	])('phase %j → %j', (phase, label) => expect(phaseLabel(phase)).toBe(label));

	it.each([
		[0, '0 B'],
		[-5, '0 B'],
		[1023, '1023 B'],
		[1536, '1.5 KB'],
		[10 * 1024, '10 KB'],
		[5.25 * 1024 ** 3, '5.3 GB']
	])('size %j → %j', (bytes, text) => expect(formatSize(bytes)).toBe(text));

	it('clamps progress', () => {
		expect([
			clampProgress(-3),
			clampProgress(42.6),
			clampProgress(140),
			clampProgress('x')
		]).toEqual([0, 43, 100, 0]);
	});
});
