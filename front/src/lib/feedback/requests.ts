// The feedback requests.
import { apiRequest } from '$lib/api/client';
import type { FeedbackBody } from './rules';

export const fetchCategories = () =>
	apiRequest<unknown>(
		'/api/feedback/categories',
		'Erreur lors de la récupération des catégories de feedback'
	);

export const sendFeedback = (body: FeedbackBody) =>
	apiRequest('/api/feedback', "Erreur lors de l'envoi du feedback", {
		method: 'POST',
		body: JSON.stringify(body)
	});
