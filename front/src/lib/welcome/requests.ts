// Saving the profile the welcome wizard asks for.
import { apiRequest } from '$lib/api/client';
import type { User } from '$lib/api/types';
import type { ProfileBody } from './wizard';

export const saveProfile = (body: ProfileBody) =>
	apiRequest<User>('/api/users/me', 'Erreur lors de la mise à jour du compte utilisateur', {
		method: 'PUT',
		body: JSON.stringify(body)
	});
