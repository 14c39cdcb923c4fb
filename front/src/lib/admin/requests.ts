// The admin panel's requests.
import { apiRequest, buildApiUrl } from '$lib/api/client';
import type { ExportJob, exportBody } from './folderExport';
import type { BatchJob } from './batch';
import type { organizationBody } from './organization';

export interface CreatedOrganization {
	owner_email: string;
	temporary_password: string;
}

export const createOrganization = (body: NonNullable<ReturnType<typeof organizationBody>>) =>
	apiRequest<CreatedOrganization>(
		'/api/admin/organizations',
		"Erreur lors de la création de l'organisation",
		{ method: 'POST', body: JSON.stringify(body) }
	);

export const loadFolders = () =>
	apiRequest<{ folders?: unknown }>(
		'/users/me/transcriptions/previews',
		'Erreur lors de la récupération des dossiers'
	);

export const loadActions = () =>
	apiRequest<unknown>('/api/actions', 'Erreur lors de la récupération des actions rapides');

export const loadJobs = () =>
	apiRequest<{ jobs?: BatchJob[] }>(
		'/api/admin/batch-transcriptions',
		'Erreur lors de la récupération des batchs'
	);

export const loadJob = (id: string) =>
	apiRequest<BatchJob>(
		'/api/admin/batch-transcriptions/' + encodeURIComponent(id),
		'Erreur lors de la récupération du batch'
	);

/** One file upload; its message is left to the caller, which marks the row. */
export function uploadFile(file: File, name: string) {
	const body = new FormData();
	body.append('file', file, name);
	return apiRequest<{ file_name?: string }>('/file', "Erreur lors de l'upload d'un fichier", {
		method: 'POST',
		body,
		suppressErrorMessage: true
	});
}

export const startBatch = (maxConcurrentTasks: number, items: unknown[]) =>
	apiRequest<BatchJob>(
		'/api/admin/batch-transcriptions/start',
		'Erreur lors du lancement du batch',
		{
			method: 'POST',
			body: JSON.stringify({ max_concurrent_tasks: maxConcurrentTasks, items })
		}
	);

export const startFolderExport = (body: NonNullable<ReturnType<typeof exportBody>>) =>
	apiRequest<ExportJob>(
		'/api/admin/debug/folder-export/start',
		"Erreur lors du lancement de l'export debug",
		{ method: 'POST', body: JSON.stringify(body) }
	);

export const folderExportStatus = (id: string) =>
	apiRequest<ExportJob>(
		'/api/admin/debug/folder-export/' + encodeURIComponent(id),
		"Erreur lors de la récupération de l'export debug",
		{ suppressErrorMessage: true }
	);

/** The archive's address; the job's token stands in for the session. */
export const folderExportUrl = (job: ExportJob) =>
	buildApiUrl(
		'/api/admin/debug/folder-export/' +
			encodeURIComponent(job.job_id) +
			'/download' +
			(job.download_token ? '?token=' + encodeURIComponent(job.download_token) : '')
	);
