// The organisation form: its check and the body sent.

export interface OrganizationForm {
	name: string;
	owner_email: string;
	owner_first_name: string;
	owner_last_name: string;
	owner_country: string;
	owner_special_version: string;
	seats_limit: string;
}

export const emptyOrganizationForm = (): OrganizationForm => ({
	name: '',
	owner_email: '',
	owner_first_name: '',
	owner_last_name: '',
	owner_country: '',
	owner_special_version: '',
	seats_limit: '10'
});

export const ORGANIZATION_REQUIRED = "Le nom et l'email du propriétaire sont requis.";

/** The body, blanks as null and the seats as a number (10 when not one); null when refused. */
export function organizationBody(form: OrganizationForm) {
	if (form.name.trim() === '' || form.owner_email.trim() === '') return null;
	const text = (value: string) => (value.trim() === '' ? null : value.trim());
	const seats = Number.parseInt(form.seats_limit, 10);
	return {
		name: form.name.trim(),
		owner_email: form.owner_email.trim(),
		owner_first_name: text(form.owner_first_name),
		owner_last_name: text(form.owner_last_name),
		owner_country: text(form.owner_country),
		owner_special_version: text(form.owner_special_version),
		seats_limit: Number.isNaN(seats) ? 10 : seats
	};
}
