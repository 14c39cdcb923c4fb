// Saved recordings, kept on the user's machine. Each call picks its back-end:
// the desktop host (files by the host, index as opaque text), the mobile shell
// (files and index in its data directory) or the browser's object database.
import { getEnvironment } from '$lib/platform/environment';
import { showToast } from '$lib/components/ui/toast';
import { base64ToBlob, blobToBase64, recordingBridge } from './bridge';
import { requireMobileShell } from './mobile';
import type { LocalRecording, RecordingInput } from './types';

export interface RecordingsBackend {
	save(input: RecordingInput): Promise<LocalRecording>;
	list(): Promise<LocalRecording[]>;
	get(id: string): Promise<LocalRecording | null>;
	remove(id: string): Promise<void>;
	rename(id: string, name: string): Promise<LocalRecording | null>;
	/** Drops the "recovered" mark once the user has opened the recording. */
	markOpened?(id: string): Promise<void>;
}

const newestFirst = (a: LocalRecording, b: LocalRecording) => b.createdAt - a.createdAt;

function newId(): string {
	return crypto.randomUUID();
}

/** The record as it goes into an index: exactly these fields, no audio. */
function indexEntry(recording: LocalRecording): LocalRecording {
	const entry: LocalRecording = {
		id: recording.id,
		name: recording.name,
		duration: recording.duration,
		createdAt: recording.createdAt,
		waveform: recording.waveform,
		notes: recording.notes,
		flags: recording.flags,
		mimeType: recording.mimeType
	};
	if (recording.filePath !== undefined) entry.filePath = recording.filePath;
	if (recording.recovered) entry.recovered = true;
	return entry;
}

function buildRecord(input: RecordingInput, mimeType: string): LocalRecording {
	return {
		id: input.id || newId(),
		name: input.name,
		duration: input.duration,
		createdAt: input.createdAt ?? Date.now(),
		waveform: [...(input.waveform ?? [])],
		notes: (input.notes ?? []).map((note) => ({ ...note })),
		flags: (input.flags ?? []).map((flag) => ({ ...flag })),
		mimeType,
		filePath: input.filePath,
		...(input.recovered ? { recovered: true } : {})
	};
}

const isIndexEntry = (entry: unknown): entry is LocalRecording =>
	!!entry && typeof entry === 'object';

/** Any problem with the index text gives an empty list. */
export function parseIndex(text: unknown): LocalRecording[] {
	if (typeof text !== 'string') return [];
	try {
		const value: unknown = JSON.parse(text);
		return Array.isArray(value) ? value.filter(isIndexEntry) : [];
	} catch {
		return [];
	}
}

const serialiseIndex = (entries: LocalRecording[]) => JSON.stringify(entries.map(indexEntry));

// ---- desktop host ----

export const INDEX_NOT_WRITABLE_MESSAGE =
	'La liste des enregistrements est illisible et n’a pas pu être mise de côté : elle ne sera pas modifiée.';

export function indexSetAsideMessage(name: string): string {
	return `La liste des enregistrements était illisible. Elle a été conservée à part sous le nom « ${name} » et une nouvelle liste commence.`;
}

/** The entries of an index text, or null when it is not an index at all. */
function readableIndex(text: unknown): LocalRecording[] | null {
	if (typeof text !== 'string') return null;
	// Nothing to keep in an empty file.
	if (text.trim() === '') return [];
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	return Array.isArray(value) ? value.filter(isIndexEntry) : null;
}

interface DesktopIndex {
	entries: LocalRecording[];
	/** False when an unreadable index is still in place: writing would destroy it. */
	writable: boolean;
}

// An index that cannot be read is never written over: the host renames it
// aside first, and the user is told where it went.
async function readDesktopIndex(): Promise<DesktopIndex> {
	let text: unknown;
	try {
		text = await recordingBridge.readRecordingsIndex();
	} catch (error) {
		console.error('Reading the recordings index failed:', error);
	}
	const entries = readableIndex(text);
	if (entries) return { entries, writable: true };
	try {
		const name = await recordingBridge.setAsideRecordingsIndex();
		if (name) showToast(indexSetAsideMessage(name), 'warning', false, 15000);
		return { entries: [], writable: true };
	} catch (error) {
		console.error('Setting the unreadable recordings index aside failed:', error);
		showToast(INDEX_NOT_WRITABLE_MESSAGE, 'error');
		return { entries: [], writable: false };
	}
}

async function writableDesktopIndex(): Promise<LocalRecording[]> {
	const index = await readDesktopIndex();
	if (!index.writable) throw new Error(INDEX_NOT_WRITABLE_MESSAGE);
	return index.entries;
}

/** The streamed file as one binary object, or null when the host cannot serve it. */
async function fetchAudio(url: string, mimeType: string | undefined): Promise<Blob | null> {
	try {
		const response = await fetch(url, { cache: 'no-store' });
		if (!response.ok) throw new Error(`HTTP ${response.status}`);
		const blob = await response.blob();
		return mimeType && blob.type !== mimeType ? new Blob([blob], { type: mimeType }) : blob;
	} catch (error) {
		console.error('Reading the recording file failed:', error);
		return null;
	}
}

const writeDesktopIndex = (entries: LocalRecording[]) =>
	recordingBridge.writeRecordingsIndex(serialiseIndex(entries));

export const desktopBackend: RecordingsBackend = {
	async save(input) {
		const record = buildRecord(input, input.mimeType || 'audio/wav');
		const index = (await writableDesktopIndex()).filter((entry) => entry.id !== record.id);
		await writeDesktopIndex([record, ...index]);
		return record;
	},
	async list() {
		return (await readDesktopIndex()).entries.sort(newestFirst);
	},
	async get(id) {
		const entry = (await readDesktopIndex()).entries.find((item) => item.id === id);
		if (!entry) return null;
		if (!entry.filePath) return entry;
		try {
			return { ...entry, audioUrl: await recordingBridge.recordingFileUrl(entry.filePath) };
		} catch (error) {
			console.error('Reading the recording file failed:', error);
			return entry;
		}
	},
	async remove(id) {
		const index = await writableDesktopIndex();
		const entry = index.find((item) => item.id === id);
		if (entry?.filePath) {
			try {
				await recordingBridge.deleteRecordingFile(entry.filePath);
			} catch (error) {
				console.error('Deleting the recording file failed:', error);
			}
		}
		await writeDesktopIndex(index.filter((item) => item.id !== id));
	},
	async markOpened(id) {
		const index = await writableDesktopIndex();
		const entry = index.find((item) => item.id === id);
		if (!entry?.recovered) return;
		delete entry.recovered;
		await writeDesktopIndex(index);
	},
	async rename(id, name) {
		const index = await writableDesktopIndex();
		const entry = index.find((item) => item.id === id);
		if (!entry) return null;
		entry.name = name;
		await writeDesktopIndex(index);
		return entry;
	}
};

// ---- mobile shell ----

const MOBILE_DIR = 'norvane_recordings';
const MOBILE_INDEX = `${MOBILE_DIR}/recordings-index.json`;

export function mobileExtension(mimeType: string): string {
	for (const word of ['mp3', 'aac', 'mp4', 'wav']) if (mimeType.includes(word)) return word;
	return 'webm';
}

async function readMobileIndex(): Promise<LocalRecording[]> {
	try {
		return parseIndex(await requireMobileShell().files.readText(MOBILE_INDEX));
	} catch {
		return [];
	}
}

async function ensureMobileDir(): Promise<void> {
	try {
		await requireMobileShell().files.mkdir(MOBILE_DIR);
	} catch {
		// Already there, or the write below reports the real problem.
	}
}

async function writeMobileIndex(entries: LocalRecording[]): Promise<void> {
	await ensureMobileDir();
	await requireMobileShell().files.writeText(MOBILE_INDEX, serialiseIndex(entries));
}

export const mobileBackend: RecordingsBackend = {
	async save(input) {
		const shell = requireMobileShell();
		const mimeType = input.mimeType || input.blob?.type || 'audio/webm';
		const record = buildRecord(input, mimeType);
		if (input.blob) {
			const path = `${MOBILE_DIR}/${record.id}.${mobileExtension(mimeType)}`;
			await ensureMobileDir();
			await shell.files.writeFile(path, await blobToBase64(input.blob));
			record.filePath = path;
		}
		const index = (await readMobileIndex()).filter((entry) => entry.id !== record.id);
		await writeMobileIndex([record, ...index]);
		return record;
	},
	async list() {
		return (await readMobileIndex()).sort(newestFirst);
	},
	async get(id) {
		const entry = (await readMobileIndex()).find((item) => item.id === id);
		if (!entry?.filePath) return null;
		const base64 = await requireMobileShell().files.readFile(entry.filePath);
		return { ...entry, blob: base64ToBlob(base64, entry.mimeType || 'audio/webm') };
	},
	async remove(id) {
		const index = await readMobileIndex();
		const entry = index.find((item) => item.id === id);
		if (entry?.filePath) {
			try {
				await requireMobileShell().files.deleteFile(entry.filePath);
			} catch {
				// The entry goes all the same.
			}
		}
		await writeMobileIndex(index.filter((item) => item.id !== id));
	},
	async rename(id, name) {
		const index = await readMobileIndex();
		const entry = index.find((item) => item.id === id);
		if (!entry) return null;
		entry.name = name;
		await writeMobileIndex(index);
		return entry;
	}
};

// ---- browser ----

const DB_NAME = 'norvane-recordings';
const STORE = 'recordings';

function openDatabase(): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open(DB_NAME, 1);
		request.onupgradeneeded = () => {
			if (!request.result.objectStoreNames.contains(STORE)) {
				request.result.createObjectStore(STORE, { keyPath: 'id' });
			}
		};
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'));
	});
}

async function withStore<T>(
	mode: IDBTransactionMode,
	work: (store: IDBObjectStore) => IDBRequest<T>
): Promise<T> {
	const db = await openDatabase();
	try {
		return await new Promise<T>((resolve, reject) => {
			const transaction = db.transaction(STORE, mode);
			const request = work(transaction.objectStore(STORE));
			transaction.oncomplete = () => resolve(request.result);
			transaction.onerror = () => reject(transaction.error ?? request.error);
			transaction.onabort = () => reject(transaction.error ?? new Error('Transaction aborted'));
		});
	} finally {
		db.close();
	}
}

export const browserBackend: RecordingsBackend = {
	async save(input) {
		const record = buildRecord(input, input.mimeType || input.blob?.type || 'audio/webm');
		if (input.blob) record.blob = input.blob;
		if (record.filePath === undefined) delete record.filePath;
		await withStore('readwrite', (store) => store.put(record));
		return record;
	},
	async list() {
		const all = await withStore(
			'readonly',
			(store) => store.getAll() as IDBRequest<LocalRecording[]>
		);
		return all.sort(newestFirst);
	},
	async get(id) {
		const found = await withStore(
			'readonly',
			(store) => store.get(id) as IDBRequest<LocalRecording | undefined>
		);
		return found ?? null;
	},
	async remove(id) {
		await withStore('readwrite', (store) => store.delete(id));
	},
	async rename(id, name) {
		const found = await browserBackend.get(id);
		if (!found) return null;
		found.name = name;
		await withStore('readwrite', (store) => store.put(found));
		return found;
	}
};

function backend(): RecordingsBackend {
	switch (getEnvironment()) {
		case 'desktop':
			return desktopBackend;
		case 'mobile':
			return mobileBackend;
		default:
			return browserBackend;
	}
}

export const localRecordings = {
	save: (input: RecordingInput) => backend().save(input),
	list: () => backend().list(),
	get: (id: string) => backend().get(id),
	remove: (id: string) => backend().remove(id),
	rename: (id: string, name: string) => backend().rename(id, name),
	async markOpened(id: string): Promise<void> {
		await backend().markOpened?.(id);
	},
	async getRecordingBlob(recording: Partial<LocalRecording>): Promise<Blob | null> {
		if (recording.blob) return recording.blob;
		if (!recording.id) return null;
		const full = recording.audioUrl ? recording : await backend().get(recording.id);
		if (full?.blob) return full.blob;
		return full?.audioUrl ? fetchAudio(full.audioUrl, full.mimeType) : null;
	}
};
