// The admin panel's requests.
import { apiRequest } from '$lib/api/client';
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
