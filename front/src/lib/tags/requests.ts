// The user-tag requests and the transcript's tag list.
import { apiRequest } from '$lib/api/client';
import type { Tag } from './tags';

const send = (method: string, path: string, message: string, body?: unknown) =>
	apiRequest(path, message, {
		method,
		...(body === undefined ? {} : { body: JSON.stringify(body) })
	});

export const fetchUserTags = () =>
	apiRequest<unknown>('/api/tags', 'Erreur lors de la récupération des tags');

export const createUserTag = (tag: Tag) =>
	send('POST', '/api/tags', 'Erreur lors de la création des tags utilisateur', tag);

export const updateUserTag = (tag: Tag) =>
	send('PUT', '/api/tags', 'Erreur lors de la mise à jour des tags utilisateur', tag);

export const deleteUserTag = (tag: Tag) =>
	send(
		'DELETE',
		'/api/tags/' + encodeURIComponent(tag.identifier),
		'Erreur lors de la suppression du tag utilisateur'
	);

export const saveTranscriptTags = (identifier: string, tags: Tag[]) =>
	send(
		'PUT',
		'/users/me/transcription/' + encodeURIComponent(identifier),
		'Erreur lors de la mise à jour des tags',
		{ tags }
	);

/** The picker's user-tag callbacks: each sends its request; a failure keeps the picker's change. */
export const userTagCallbacks = {
	onusertagcreated: (tag: Tag) => void createUserTag(tag).catch(() => {}),
	onusertagupdated: (tag: Tag) => void updateUserTag(tag).catch(() => {}),
	onusertagdeleted: (tag: Tag) => void deleteUserTag(tag).catch(() => {})
};
