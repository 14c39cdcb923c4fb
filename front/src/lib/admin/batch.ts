// Batch transcriptions: the upload name, the items built from files and
// links, the body sent for them, and when a job is over.

export type SplitChoice = boolean;
export type QuickActionSlots = [number | null, number | null, number | null];

export interface BatchDefaults {
	folderId: number | null;
	splitAudioHourly: boolean;
	quickActionIds: QuickActionSlots;
}

interface ItemSettings {
	id: string;
	title: string;
	folderId: number | null;
	splitAudioHourly: boolean;
	quickActionIds: QuickActionSlots;
}

export interface FileItem extends ItemSettings {
	source: 'file';
	file: File;
	uploadFileName: string | null;
	uploadStatus: 'pending' | 'uploading' | 'uploaded' | 'failed';
}

export interface LinkItem extends ItemSettings {
	source: 'youtube';
	url: string;
}

export type BatchItem = FileItem | LinkItem;

const FORBIDDEN_RUNS = /[\\/:*?"<>|]+/g;

const extensionOf = (name: string) => {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(dot) : '';
};

const baseOf = (name: string) => {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
};

/**
 * The name a file is uploaded under: its base name with every run of
 * characters file systems refuse turned into "-" ("audio" when nothing is
 * left), then the time and the row, then its extension.
 */
export function uploadName(fileName: string, nowMs: number, row: number): string {
	const base = baseOf(fileName);
	const kept =
		base.replace(FORBIDDEN_RUNS, '').trim() === '' ? 'audio' : base.replace(FORBIDDEN_RUNS, '-');
	return `${kept}-${nowMs}-${row}${extensionOf(fileName).replace(FORBIDDEN_RUNS, '-')}`;
}

const settingsFrom = (defaults: BatchDefaults) => ({
	folderId: defaults.folderId,
	splitAudioHourly: defaults.splitAudioHourly,
	quickActionIds: [...defaults.quickActionIds] as QuickActionSlots
});

export function fileItems(
	files: readonly File[],
	defaults: BatchDefaults,
	newId: () => string
): FileItem[] {
	return files.map((file) => ({
		id: newId(),
		source: 'file',
		file,
		title: baseOf(file.name),
		...settingsFrom(defaults),
		uploadFileName: null,
		uploadStatus: 'pending'
	}));
}

/**
 * One item per non-blank trimmed line; an existing item at the same position
 * with the same link keeps its settings.
 */
export function linkItems(
	text: string,
	existing: readonly BatchItem[],
	defaults: BatchDefaults,
	newId: () => string
): LinkItem[] {
	const links = text
		.split(/\r?\n/)
		.map((l) => l.trim())
		.filter((l) => l !== '');
	return links.map((url, index) => {
		const before = existing[index];
		if (before && before.source === 'youtube' && before.url === url) return before;
		return { id: newId(), source: 'youtube', url, title: '', ...settingsFrom(defaults) };
	});
}

/** A default changed: that field rewritten on every item. */
export function withDefault<K extends keyof BatchDefaults>(
	items: readonly BatchItem[],
	field: K,
	value: BatchDefaults[K]
): BatchItem[] {
	return items.map((item) => ({
		...item,
		[field]: Array.isArray(value) ? [...value] : value
	}));
}

/** The positive integer ids among the slots, at most three. */
export const sentQuickActions = (slots: readonly unknown[]): number[] =>
	slots.filter((id): id is number => Number.isInteger(id) && (id as number) > 0).slice(0, 3);

export function itemBody(item: BatchItem) {
	const common = {
		title: item.title.trim() === '' ? null : item.title.trim(),
		folder_id: item.folderId,
		split_audio_hourly: item.splitAudioHourly,
		quick_action_ids: sentQuickActions(item.quickActionIds)
	};
	return item.source === 'file'
		? { source: 'file', file_name: item.uploadFileName ?? item.file.name, ...common }
		: { source: 'youtube', youtube_url: item.url, ...common };
}

export const MAX_CONCURRENCY = 12;
/** The concurrency input, kept within 1..12 (4 when not a number). */
export function concurrency(value: unknown): number {
	const n = Math.round(Number(value));
	if (!Number.isFinite(n)) return 4;
	return Math.min(MAX_CONCURRENCY, Math.max(1, n));
}

const FINISHED = new Set(['completed', 'completed_with_errors', 'failed']);
export const jobFinished = (status: unknown) => typeof status === 'string' && FINISHED.has(status);

export interface FolderOption {
	id: number;
	label: string;
}

/** Folders depth first, each name after "— " once per level. */
export function folderOptions(folders: unknown, depth = 0): FolderOption[] {
	if (!Array.isArray(folders)) return [];
	return folders.flatMap((f) => {
		const folder = f as { id?: unknown; name?: unknown; children?: unknown };
		if (typeof folder.id !== 'number' || typeof folder.name !== 'string') return [];
		return [
			{ id: folder.id, label: '— '.repeat(depth) + folder.name },
			...folderOptions(folder.children, depth + 1)
		];
	});
}

export interface JobItem {
	index: number;
	source: string;
	title: string | null;
	resolved_title: string | null;
	file_name: string | null;
	youtube_url: string | null;
	status: string;
	error: string | null;
	quick_actions?: { action_id: number; status: string }[];
	quick_action_status?: string;
}

export interface BatchJob {
	job_id: string;
	status: string;
	counts: { queued: number; running: number; completed: number; failed: number };
	progress_pct: number;
	total_items: number;
	items: JobItem[];
}

/** The job list after an answer for one job: replaced in place, or put first; 30 kept. */
export function withJob(jobs: readonly BatchJob[], job: BatchJob): BatchJob[] {
	const next = jobs.some((j) => j.job_id === job.job_id)
		? jobs.map((j) => (j.job_id === job.job_id ? job : j))
		: [job, ...jobs];
	return next.slice(0, 30);
}

/** What the job table's "Action rapide" cell says for an item. */
export function quickActionCell(item: JobItem, labels: ReadonlyMap<number, string>): string {
	if (item.quick_actions && item.quick_actions.length > 0) {
		return item.quick_actions
			.map((a) => `${labels.get(a.action_id) ?? `Action ${a.action_id}`} : ${a.status ?? 'queued'}`)
			.join(', ');
	}
	return item.quick_action_status ?? 'skipped';
}
