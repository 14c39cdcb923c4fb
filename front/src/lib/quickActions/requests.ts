// The quick-action management requests ("Mes actions rapides").
import { apiRequest } from '$lib/api/client';
import type { QuickAction } from '$lib/assistant/types';

type Body = Pick<QuickAction, 'label' | 'type' | 'payload' | 'icon' | 'order'>;

export function loadActions(): Promise<unknown> {
	return apiRequest('/api/actions', 'Erreur lors du chargement des actions rapides');
}

export function createAction(body: Body): Promise<unknown> {
	return apiRequest('/api/actions', "Erreur lors de la création de l'action", {
		method: 'POST',
		body: JSON.stringify(body)
	});
}

export function updateAction(body: Body & { id: number }): Promise<unknown> {
	return apiRequest('/api/actions', "Erreur lors de la mise à jour de l'action", {
		method: 'PUT',
		body: JSON.stringify(body)
	});
}

export function deleteAction(id: number): Promise<unknown> {
	return apiRequest(
		'/api/actions/' + encodeURIComponent(String(id)),
		"Erreur lors de la suppression de l'action",
		{
			method: 'DELETE'
		}
	);
}

export function reorderActions(order: Array<{ id: number; order: string }>): Promise<unknown> {
	return apiRequest('/api/actions/reorder', 'Erreur lors du réordonnancement', {
		method: 'PUT',
		body: JSON.stringify(order)
	});
}
