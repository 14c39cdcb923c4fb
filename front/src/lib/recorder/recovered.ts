// Recordings the desktop host brought back at start (cut short by a crash or a
// kill, or finished while the page could not be told) join the local
// recordings once, under a name that says what happened, with the notes and
// markers kept beside them while they ran.
import { getEnvironment } from '$lib/platform/environment';
import { showToast } from '$lib/components/ui/toast';
import { recordingBridge, type RecoveredFile } from './bridge';
import { desktopBackend } from './localRecordings';
import type { RecordingFlag, RecordingNote } from './types';

const dayFormat = new Intl.DateTimeFormat('fr-FR', {
	day: 'numeric',
	month: 'short',
	year: 'numeric'
});
const timeFormat = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });

/** "Enregistrement récupéré du 15 déc. 2026 à 14h32": no character a file name refuses. */
export function recoveredName(startedAt: number): string {
	const date = new Date(Number.isFinite(startedAt) && startedAt > 0 ? startedAt : Date.now());
	const time = timeFormat.format(date).replace(':', 'h');
	return `Enregistrement récupéré du ${dayFormat.format(date)} à ${time}`;
}

export function recoveredMessage(count: number): string {
	return count === 1
		? 'Un enregistrement interrompu a été récupéré. Il apparaît dans vos enregistrements.'
		: `${count} enregistrements interrompus ont été récupérés. Ils apparaissent dans vos enregistrements.`;
}

export function setAsideMessage(count: number): string {
	return count === 1
		? 'Un enregistrement interrompu n’a pas pu être récupéré : son fichier ne contient aucun son lisible. Il a été conservé dans le dossier « damaged » des enregistrements.'
		: `${count} enregistrements interrompus n’ont pas pu être récupérés : leurs fichiers ne contiennent aucun son lisible. Ils ont été conservés dans le dossier « damaged » des enregistrements.`;
}

const finite = (value: unknown): value is number =>
	typeof value === 'number' && Number.isFinite(value);
const text = (value: unknown): value is string => typeof value === 'string';

/**
 * The notes and markers read back from disk, keeping only well-formed ones:
 * the file is the page's own, but it survived a crash and is read as text.
 */
export function notesFromDisk(raw: unknown): { notes: RecordingNote[]; flags: RecordingFlag[] } {
	const record = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
	const list = (value: unknown) => (Array.isArray(value) ? value : []).filter(isObject);
	const notes = list(record.notes)
		.filter((note) => text(note.text) && finite(note.timestamp))
		.map((note) => ({
			id: text(note.id) ? note.id : crypto.randomUUID(),
			timestamp: Math.max(0, note.timestamp as number),
			text: note.text as string,
			createdAt: finite(note.createdAt) ? note.createdAt : Date.now()
		}));
	const flags = list(record.flags)
		.filter((flag) => text(flag.label) && finite(flag.timestamp))
		.map((flag) => ({
			id: text(flag.id) ? flag.id : crypto.randomUUID(),
			timestamp: Math.max(0, flag.timestamp as number),
			label: flag.label as string
		}));
	return { notes, flags };
}

function isObject(value: unknown): value is Record<string, unknown> {
	return !!value && typeof value === 'object' && !Array.isArray(value);
}

const fileName = (path: string) => path.split('/').pop() ?? path;

async function adopt(file: RecoveredFile, known: Set<string>): Promise<boolean> {
	if (typeof file.file_path !== 'string' || known.has(fileName(file.file_path))) return false;
	const { notes, flags } = notesFromDisk(file.notes);
	await desktopBackend.save({
		name: recoveredName(file.started_at),
		duration: finite(file.ms_duration) ? file.ms_duration / 1000 : 0,
		createdAt: finite(file.started_at) && file.started_at > 0 ? file.started_at : undefined,
		notes,
		flags,
		mimeType: text(file.mime_type) ? file.mime_type : 'audio/mp4',
		filePath: file.file_path,
		recovered: true
	});
	known.add(fileName(file.file_path));
	return true;
}

async function adoptAll(): Promise<number> {
	const report = await recordingBridge.takeRecoveredRecordings();
	if (report.set_aside.length > 0) {
		showToast(setAsideMessage(report.set_aside.length), 'error', false, 15000);
	}
	if (report.recordings.length === 0) return 0;
	const known = new Set(
		(await desktopBackend.list()).map((entry) => fileName(entry.filePath ?? ''))
	);
	let added = 0;
	for (const file of report.recordings) {
		try {
			if (await adopt(file, known)) added++;
		} catch (error) {
			// Still on disk and still missing from the index: the next start offers it again.
			console.error('Saving a recovered recording failed:', error);
		}
	}
	if (added > 0) showToast(recoveredMessage(added), 'success', false, 10000);
	return added;
}

let adopting: Promise<number> | null = null;

/**
 * Once per page load, in the desktop host: what the host recovered joins the
 * local recordings. Every caller waits for the same run; never fails.
 */
export function adoptRecoveredRecordings(): Promise<number> {
	if (getEnvironment() !== 'desktop') return Promise.resolve(0);
	adopting ??= adoptAll().catch((error) => {
		console.error('Taking the recovered recordings failed:', error);
		return 0;
	});
	return adopting;
}

/** Tests only: forget the run of this page load. */
export function resetRecoveredAdoption(): void {
	adopting = null;
}
