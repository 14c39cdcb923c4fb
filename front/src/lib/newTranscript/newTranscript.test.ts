import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageSet } from '$lib/platform/storage';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import type { LocalRecording } from '$lib/recorder/types';
import { draftIdFromUrl, draftReadyLabel, withoutUploadId } from './draft';
import {
	flattenFolders,
	folderIndent,
	folderOptions,
	newTranscriptOrderKey,
	type Destination
} from './destinations';
import { notesContext, prepareImport, recordingFileName } from './localImport';
import { autoActionId, createFailureOutcome, loadPromptActions } from './requests';
import { arrival } from './pageEntry';
import { megabytes, oversizeMessage, sendUpload, titleFromFileName } from './upload';

vi.mock('$app/navigation', () => ({ replaceState: vi.fn(), goto: vi.fn() }));
vi.mock('$app/state', () => ({ page: { state: {} } }));

const GiB = 1024 ** 3;

describe('file checks', () => {
	it.each([
		[
			2.5 * GiB,
			'Le fichier est trop volumineux (2.50 Go). La taille maximale autorisée est de 2 Go.'
		],
		[
			2 * GiB + 1,
			'Le fichier est trop volumineux (2.00 Go). La taille maximale autorisée est de 2 Go.'
		],
		[2 * GiB, null],
		[0, null]
	])('size %d → %s', (size, message) => {
		expect(oversizeMessage(size)).toBe(message);
	});

	it.each([
		['réunion.final.mp3', 'réunion.final'],
		['memo.m4a', 'memo'],
		['sans extension', 'sans extension'],
		['.cache', '.cache'],
		['fin.', 'fin']
	])('title of %s is %s', (name, title) => {
		expect(titleFromFileName(name)).toBe(title);
	});

	it('writes sizes in megabytes with two decimals', () => {
		expect(megabytes(1536 * 1024)).toBe('1.50');
	});
});

describe('drafts', () => {
	it.each([
		['/new?upload_id=abc', 'abc', '/new'],
		['/new?upload_id=%20abc%20&tab=upload', 'abc', '/new?tab=upload'],
		['/new?upload_id=%20%20', null, '/new'],
		['/new?tab=live', null, null]
	])('%s', (address, id, cleaned) => {
		const url = new URL(address, 'http://app.test');
		expect(draftIdFromUrl(url)).toBe(id);
		expect(withoutUploadId(url)).toBe(cleaned);
	});

	it('labels a draft by its first eight characters', () => {
		expect(draftReadyLabel('0123456789abcdef')).toBe('Brouillon prêt (01234567...)');
	});
});

const recording = (over: Partial<LocalRecording> = {}): LocalRecording => ({
	id: 'rec-1',
	name: 'Point budget',
	duration: 70,
	createdAt: Date.UTC(2026, 2, 1, 10),
	waveform: [],
	notes: [],
	flags: [],
	mimeType: 'audio/mp4',
	...over
});

describe('local recordings as uploads', () => {
	it('gives one context line per note, in the recording clock format', () => {
		const notes = [
			{ id: 'b', timestamp: 62, text: 'Décision', createdAt: 2 },
			{ id: 'a', timestamp: 1.5, text: 'Début', createdAt: 1 }
		];
		expect(notesContext(notes)).toBe('00:01.5 - Début\n01:02.0 - Décision');
		expect(notesContext([])).toBe('');
	});

	it.each([
		['Point budget', 'audio/mp4', 'Point budget.mp4'],
		['Réunion: budget/2025?', 'audio/webm;codecs=opus', 'Réunion- budget-2025-.webm'],
		['appel.m4a', 'audio/mp4', 'appel.m4a'],
		['', 'audio/wav', 'enregistrement-rec-1.wav'],
		['memo', 'audio/mpeg', 'memo.webm'],
		['memo', 'audio/mp3', 'memo.mp3'],
		['memo', 'audio/aac', 'memo.aac']
	])('%s of type %s is uploaded as %s', (name, type, fileName) => {
		expect(recordingFileName({ id: 'rec-1', name }, type)).toBe(fileName);
	});

	it('prefers given events, else the recording own notes and markers', () => {
		const audio = new Blob(['x'], { type: 'audio/wav' });
		const notes = [{ id: 'n', timestamp: 12, text: 'Note', createdAt: Date.UTC(2026, 2, 1) }];
		const flags = [{ id: 'f', timestamp: 5, label: 'Repère 1' }];
		const own = prepareImport(recording({ notes, flags, mimeType: '' }), audio, []);
		expect(own.events.map((e) => [e.type, e.timestamp])).toEqual([
			['flag', 5],
			['note', 12]
		]);
		expect(own.file.type).toBe('audio/wav');
		expect(own.file.name).toBe('Point budget.wav');
		expect(own.title).toBe('Point budget');
		const given = [{ type: 'note' as const, timestamp: 1, content: 'x', created_at: 'y' }];
		expect(prepareImport(recording(), audio, given).events).toBe(given);
	});
});

const folder = (id: number | string | undefined, over: Partial<Folder> = {}): Folder =>
	({ id, name: `F${id}`, color: 'indigo', children: [], transcriptions: [], ...over }) as Folder;

describe('folder choices', () => {
	it('flattens depth first, children after their parent, and drops entries without id', () => {
		const tree = [
			folder(1, {
				children: [folder(2, { children: [folder(3)] }), folder(undefined), folder(4)]
			}),
			folder(5, { color: '' })
		];
		expect(flattenFolders(tree).map((f) => [f.id, f.depth, f.color])).toEqual([
			[1, 0, 'indigo'],
			[2, 1, 'indigo'],
			[3, 2, 'indigo'],
			[4, 1, 'indigo'],
			[5, 0, 'slate']
		]);
		expect([0, 1, 2].map(folderIndent)).toEqual(['0.75rem', '2.25rem', '3.75rem']);
	});

	it('offers the selected team tree, else the personal tree', () => {
		const teams = [
			{
				team: { id: 10, identifier: 'equipe', name: 'Équipe' },
				folders: [folder(21, { team_id: 10 }), folder(99, { team_id: 11 })],
				root_transcriptions: []
			}
		] as TeamEntry[];
		const personal = [folder(20)];
		expect(folderOptions(teams, personal, null).map((f) => f.id)).toEqual([20]);
		expect(folderOptions(teams, personal, 10).map((f) => f.id)).toEqual([21]);
		expect(folderOptions(teams, personal, 12)).toEqual([]);
	});
});

describe('order key of the new transcript', () => {
	const t = (order?: string | null) => ({ identifier: 'x', order }) as TranscriptionPreview;
	const teams = [
		{
			team: { id: 10, identifier: 'equipe', name: 'Équipe' },
			folders: [folder(21, { children: [folder(22, { transcriptions: [t('a3'), t('a7')] })] })],
			root_transcriptions: [t('aZ'), t('a9'), t(null)]
		}
	] as TeamEntry[];
	const base: Destination = {
		teams,
		personalFolders: [folder(20, { transcriptions: [t('Zz'), t('a0')] })],
		personalRoot: [t('a4'), t('a2')],
		teamId: null,
		folderId: null
	};

	it.each([
		['personal root: after the greatest key', {}, 'a5'],
		['personal folder', { folderId: 20 }, 'a1'],
		['team root: plain text order, a missing order counts as ""', { teamId: 10 }, 'aa'],
		['folder deep in the team tree', { teamId: 10, folderId: 22 }, 'a8'],
		['empty destination: the first key', { personalRoot: [] }, 'a0'],
		['unknown folder is empty', { folderId: 404 }, 'a0'],
		['selected team missing from the previews', { teamId: 11 }, null],
		['a broken key falls back to the first key', { personalRoot: [t('not a key!')] }, 'a0']
	])('%s', (_name, over, key) => {
		expect(newTranscriptOrderKey({ ...base, ...over })).toBe(key);
	});
});

describe('create request rules', () => {
	it.each([
		['3', 3],
		['12', 12],
		['', null],
		['0', null],
		['-2', null],
		['1.5', null],
		['abc', null]
	])('action %s → %s', (value, id) => {
		expect(autoActionId(value)).toBe(id);
	});

	it.each([
		[445, true, 'notice'],
		[445, false, 'notice'],
		[404, true, 'reset-draft'],
		[400, true, 'reset-draft'],
		[500, true, 'keep'],
		[undefined, true, 'keep'],
		[404, false, 'keep'],
		[500, false, 'keep']
	] as const)('status %s with draft %s → %s', (status, draft, outcome) => {
		expect(createFailureOutcome(status, draft)).toBe(outcome);
	});
});

class FakeXhr {
	static last: FakeXhr;
	method = '';
	url = '';
	headers: Record<string, string> = {};
	body: unknown;
	status = 0;
	responseText = '';
	upload: { onprogress: ((e: Partial<ProgressEvent>) => void) | null } = { onprogress: null };
	onload: (() => void) | null = null;
	onerror: (() => void) | null = null;
	onabort: (() => void) | null = null;
	constructor() {
		FakeXhr.last = this;
	}
	open(method: string, url: string) {
		this.method = method;
		this.url = url;
	}
	setRequestHeader(key: string, value: string) {
		this.headers[key] = value;
	}
	send(body: unknown) {
		this.body = body;
	}
	answer(status: number, text = '') {
		this.status = status;
		this.responseText = text;
		this.onload?.();
	}
}

describe('upload client', () => {
	const factory = () => new FakeXhr() as unknown as XMLHttpRequest;
	const file = new File(['abc'], 'memo.mp3', { type: 'audio/mpeg' });
	const sent = async (promise: Promise<void>) => {
		await vi.waitFor(() => expect(FakeXhr.last?.body).toBeDefined());
		return promise;
	};

	beforeEach(async () => {
		FakeXhr.last = undefined as unknown as FakeXhr;
		await storageSet('authToken', 'tok');
	});
	afterEach(() => localStorage.clear());

	it('posts the multipart field "file" with the bearer token and reports whole percents', async () => {
		const seen: number[] = [];
		const promise = sendUpload(file, (p) => seen.push(p), factory);
		await vi.waitFor(() => expect(FakeXhr.last?.body).toBeDefined());
		const xhr = FakeXhr.last;
		expect([xhr.method, xhr.url, xhr.headers.Authorization]).toEqual([
			'POST',
			'http://localhost:8787/file',
			'Bearer tok'
		]);
		expect((xhr.body as FormData).get('file')).toBeInstanceOf(File);
		xhr.upload.onprogress?.({ lengthComputable: false, loaded: 5, total: 0 });
		xhr.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 3 });
		xhr.upload.onprogress?.({ lengthComputable: true, loaded: 3, total: 3 });
		xhr.answer(201, '{"file_name":"memo.mp3"}');
		await promise;
		expect(seen).toEqual([33, 100, 100]);
	});

	it.each([
		[413, '{"detail":"Trop gros"}', 'Trop gros'],
		[422, '{"detail":{"message":"Format inconnu"}}', 'Format inconnu'],
		[500, 'oops', 'Erreur lors du téléchargement du fichier']
	])('status %d fails with %s', async (status, body, message) => {
		const promise = sendUpload(file, () => {}, factory);
		await vi.waitFor(() => expect(FakeXhr.last?.body).toBeDefined());
		FakeXhr.last.answer(status, body);
		await expect(promise).rejects.toThrow(message);
	});

	it('fails with the French unreachable-service message when the request does not arrive', async () => {
		const promise = sendUpload(file, () => {}, factory);
		await vi.waitFor(() => expect(FakeXhr.last?.body).toBeDefined());
		FakeXhr.last.onerror?.();
		await expect(sent(promise)).rejects.toThrow(
			'Impossible de joindre le service Norvane. Vérifiez votre connexion.'
		);
	});
});

describe('arrival on "/dashboard" and "/new"', () => {
	it.each([
		['/dashboard', '/dashboard', 1280, { kind: 'stay' }],
		[
			'/dashboard?redirect=%2Fparameters',
			'/dashboard',
			1280,
			{ kind: 'leave', path: '/parameters', replace: false }
		],
		[
			'/dashboard?redirect=%2F&tab=live',
			'/dashboard',
			1280,
			{ kind: 'clean', path: '/dashboard?tab=live' }
		],
		[
			'/new?redirect=https%3A%2F%2Fevil.test',
			'/new',
			1280,
			{ kind: 'leave', path: '/dashboard', replace: false }
		],
		[
			'/dashboard?pendingRecordingId=r1',
			'/dashboard',
			390,
			{ kind: 'leave', path: '/new?pendingRecordingId=r1', replace: true }
		],
		['/dashboard?pendingRecordingId=r1', '/dashboard', 768, { kind: 'stay' }],
		['/new?pendingRecordingId=r1', '/new', 390, { kind: 'stay' }]
	] as const)('%s on %s at %d px', (address, self, width, expected) => {
		expect(arrival(new URL(address, 'http://app.test'), self, width)).toEqual(expected);
	});
});

describe('quick actions', () => {
	afterEach(() => {
		vi.unstubAllGlobals();
		document.getElementById('norvane-toasts')?.remove();
	});

	it('keeps the prompts only', async () => {
		const list = [
			{ id: 1, type: 'prompt', label: 'Résumé' },
			{ id: 3, type: 'summary', label: 'Compte rendu' }
		];
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => new Response(JSON.stringify(list)))
		);
		expect(await loadPromptActions()).toEqual([{ id: 1, label: 'Résumé' }]);
	});

	it('only logs a failure', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.stubGlobal(
			'fetch',
			vi.fn(async () => new Response('{"detail":"Panne"}', { status: 500 }))
		);
		expect(await loadPromptActions()).toEqual([]);
		expect(document.getElementById('norvane-toasts')).toBeNull();
		expect(console.error).toHaveBeenCalledWith('Failed to load quick actions:', expect.any(Error));
	});
});
