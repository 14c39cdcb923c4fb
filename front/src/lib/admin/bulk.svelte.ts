// The batch tab's state: items, defaults, the launch (sequential uploads,
// then the start request) and the following of the current job.
import { showToast } from '$lib/components/ui/toast';
import {
	concurrency,
	fileItems,
	folderOptions,
	itemBody,
	jobFinished,
	linkItems,
	uploadName,
	withDefault,
	withJob,
	type BatchDefaults,
	type BatchItem,
	type BatchJob,
	type FolderOption
} from './batch';
import * as requests from './requests';

export const FOLLOW_MS = 2000;

export class BulkState {
	source = $state<'files' | 'links'>('files');
	linksText = $state('');
	items = $state<BatchItem[]>([]);
	defaults = $state<BatchDefaults>({
		folderId: null,
		splitAudioHourly: false,
		quickActionIds: [null, null, null]
	});
	maxConcurrent = $state(4);
	folders = $state<FolderOption[]>([]);
	actions = $state<{ id: number; label: string }[]>([]);
	jobs = $state<BatchJob[]>([]);
	current = $state<BatchJob | null>(null);
	launching = $state(false);
	private initialised = false;
	private timer: ReturnType<typeof setTimeout> | undefined;
	private nextId = 0;
	private readonly newId = () => `item-${++this.nextId}`;

	async init(): Promise<void> {
		if (this.initialised) return;
		this.initialised = true;
		try {
			this.folders = folderOptions((await requests.loadFolders())?.folders);
			const actions = await requests.loadActions();
			this.actions = (Array.isArray(actions) ? actions : [])
				.filter((a) => a?.type === 'prompt' && Number.isInteger(a?.id))
				.map((a) => ({ id: a.id as number, label: String(a.label ?? '') }));
			this.jobs = (await requests.loadJobs())?.jobs ?? [];
			const newest = this.jobs[0] ?? null;
			this.current = newest;
			if (newest && !jobFinished(newest.status)) this.follow(newest.job_id);
		} catch (error) {
			console.error('Loading the batch tab failed', error);
		}
	}

	addFiles(files: File[]) {
		this.items = [...this.items, ...fileItems(files, this.defaults, this.newId)];
	}

	parseLinks() {
		const files = this.items.filter((i) => i.source === 'file');
		const links = linkItems(
			this.linksText,
			this.items.filter((i) => i.source === 'youtube'),
			this.defaults,
			this.newId
		);
		this.items = [...files, ...links];
	}

	setDefault<K extends keyof BatchDefaults>(field: K, value: BatchDefaults[K]) {
		this.defaults = { ...this.defaults, [field]: value };
		this.items = withDefault(this.items, field, value);
	}

	remove(id: string) {
		this.items = this.items.filter((i) => i.id !== id);
	}

	async launch(): Promise<void> {
		if (this.launching) return;
		if (this.source === 'links' && !this.items.some((i) => i.source === 'youtube')) {
			this.parseLinks();
			if (this.items.length === 0) {
				showToast('Aucune URL YouTube valide détectée.', 'warning');
				return;
			}
		}
		if (this.items.length === 0) {
			showToast('Ajoutez au moins un item avant de lancer le batch.', 'warning');
			return;
		}
		this.launching = true;
		try {
			// One upload at a time; rows uploaded by an earlier launch are not sent again.
			for (const [row, item] of this.items.entries()) {
				if (item.source !== 'file' || item.uploadStatus === 'uploaded') continue;
				item.uploadStatus = 'uploading';
				try {
					const name = uploadName(item.file.name, Date.now(), row);
					const answer = await requests.uploadFile(item.file, name);
					item.uploadFileName = typeof answer?.file_name === 'string' ? answer.file_name : name;
					item.uploadStatus = 'uploaded';
				} catch (error) {
					console.error('Uploading a batch file failed', error);
					item.uploadStatus = 'failed';
					showToast("Erreur lors de l'upload d'un fichier", 'error');
					return;
				}
			}
			const job = await requests.startBatch(
				concurrency(this.maxConcurrent),
				this.items.map(itemBody)
			);
			this.current = job;
			this.jobs = withJob(this.jobs, job);
			this.follow(job.job_id);
			showToast('Batch lancé avec succès.', 'success');
		} catch {
			// The request client has said why.
		} finally {
			this.launching = false;
		}
	}

	select(job: BatchJob) {
		this.current = job;
		if (!jobFinished(job.status)) this.follow(job.job_id);
	}

	private follow(id: string) {
		clearTimeout(this.timer);
		this.timer = setTimeout(async () => {
			try {
				const job = await requests.loadJob(id);
				this.jobs = withJob(this.jobs, job);
				if (this.current?.job_id === id) this.current = job;
				if (!jobFinished(job.status)) this.follow(id);
			} catch (error) {
				console.error('Following a batch failed', error);
			}
		}, FOLLOW_MS);
	}

	dispose() {
		clearTimeout(this.timer);
	}
}
