// The summary and template requests.
import { apiRequest, buildApiUrl, getAuthHeaders } from '$lib/api/client';
import type { GenerateBody } from './options';
import type { SummaryTemplate } from './templates';

const templatePath = (id: SummaryTemplate['id']) =>
	'/api/summary/template/' + encodeURIComponent(String(id));

const sendJson = (method: string, path: string, message: string, body: unknown) =>
	apiRequest<unknown>(path, message, { method, body: JSON.stringify(body) });

export const loadTemplates = () =>
	apiRequest<unknown>('/api/summary/templates', 'Erreur lors du chargement des modèles de résumé');

export const proposeOutline = (identifier: string, language: string) =>
	sendJson(
		'POST',
		'/api/summary/outline/' + encodeURIComponent(identifier),
		'Erreur lors de la génération du plan',
		{ language }
	);

type TemplateFields = Pick<SummaryTemplate, 'title' | 'structure' | 'custom_instructions'>;

export const createTemplate = (body: TemplateFields, options: { suppressError?: boolean } = {}) =>
	apiRequest<unknown>('/api/summary/template', 'Erreur lors de la création du modèle de résumé', {
		method: 'POST',
		body: JSON.stringify(body),
		suppressErrorMessage: options.suppressError
	});

export const updateTemplate = (
	id: SummaryTemplate['id'],
	body: TemplateFields,
	options: { suppressError?: boolean } = {}
) =>
	apiRequest<unknown>(templatePath(id), 'Erreur lors de la mise à jour du modèle de résumé', {
		method: 'PUT',
		body: JSON.stringify(body),
		suppressErrorMessage: options.suppressError
	});

/** The whole template goes back with its favourite flag turned over. */
export const toggleFavourite = (template: SummaryTemplate) =>
	sendJson('PUT', templatePath(template.id), 'Erreur lors de la mise à jour du modèle de résumé', {
		...template,
		is_favorite: !template.is_favorite
	});

export const deleteTemplate = (id: SummaryTemplate['id']) =>
	apiRequest<unknown>(templatePath(id), 'Erreur lors de la suppression du modèle de résumé', {
		method: 'DELETE'
	});

/** The written summary as a response; the caller reads its status and file. */
export async function generateSummary(identifier: string, body: GenerateBody): Promise<Response> {
	return fetch(buildApiUrl('/api/summary/generate/' + encodeURIComponent(identifier)), {
		method: 'POST',
		headers: { ...(await getAuthHeaders()), 'Content-Type': 'application/json' },
		body: JSON.stringify(body)
	});
}
