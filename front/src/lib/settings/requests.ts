// The settings page's requests.
import { apiRequest, buildApiUrl, getAuthHeaders, parseApiResponse } from '$lib/api/client';
import type { User } from '$lib/api/types';
import type { GlossaryEntry } from './glossary';
import type { ProfileBody } from './profile';
import type { SummaryTemplate } from '$lib/summaries/templates';

const json = (method: string, body?: unknown) => ({
	method,
	...(body === undefined ? {} : { body: JSON.stringify(body) })
});

export const saveAvatar = (avatarName: string) =>
	apiRequest<User>(
		'/api/users/me/avatar',
		"Erreur lors de la mise à jour de l'avatar",
		json('PUT', { avatar_name: avatarName })
	);

export const saveProfile = (body: ProfileBody) =>
	apiRequest<User>(
		'/api/users/me',
		'Erreur lors de la mise à jour du compte utilisateur',
		json('PUT', body)
	);

export const requestEmailChange = (email: string) =>
	apiRequest<unknown>(
		'/api/email-verification/change',
		"Erreur lors de la demande de changement d'email",
		json('POST', { email })
	);

export const deleteAccount = () =>
	apiRequest<unknown>('/api/users/me', 'Erreur lors de la suppression du compte', json('DELETE'));

export const loadUserTags = () =>
	apiRequest<unknown>('/api/tags', 'Erreur lors du chargement des tags utilisateur');

export const loadGlossary = () =>
	apiRequest<unknown>('/api/glossary', 'Erreur lors du chargement du glossaire');

export const createGlossaryEntry = (word: string, definition: string) =>
	apiRequest<unknown>(
		'/api/glossary',
		"Erreur lors de la création de l'entrée de glossaire",
		json('POST', { word, definition })
	);

export const updateGlossaryEntry = (entry: GlossaryEntry) =>
	apiRequest<unknown>(
		'/api/glossary',
		"Erreur lors de la mise à jour de l'entrée de glossaire",
		json('PUT', {
			id: entry.id,
			word: entry.word.trim(),
			definition: entry.definition.trim(),
			color: entry.color
		})
	);

export const deleteGlossaryEntry = (id: number) =>
	apiRequest<unknown>(
		'/api/glossary/' + encodeURIComponent(String(id)),
		"Erreur lors de la suppression de l'entrée de glossaire",
		json('DELETE')
	);

/**
 * One imported entry, sent without the request client's messages: the
 * import counts its refusals and reports them once.
 */
export async function importGlossaryEntry(word: string, definition: string): Promise<unknown> {
	const response = await fetch(buildApiUrl('/api/glossary'), {
		method: 'POST',
		headers: { 'Content-Type': 'application/json', ...(await getAuthHeaders()) },
		body: JSON.stringify({ word, definition })
	});
	return parseApiResponse(response, "Erreur lors de l'import du glossaire");
}

/** A copy of a template under a new title: outline and favourite kept, no instructions. */
export const duplicateTemplate = (template: SummaryTemplate, title: string) =>
	apiRequest<unknown>(
		'/api/summary/template',
		'Erreur lors de la création du modèle de résumé',
		json('POST', {
			title,
			structure: template.structure,
			custom_instructions: null,
			is_favorite: template.is_favorite
		})
	);
