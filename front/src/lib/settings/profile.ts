// The account tab's rules: the phone and address checks, the body of a
// profile save and what "Sauvegarder" does with the form.
import { GENERAL } from '$lib/welcome/wizard';

export const PHONE_PATTERN = /^\+\d{1,3}\d{6,14}$/;
export const EMAIL_PATTERN = /^[a-zA-Z0-9._-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,6}$/;

export const PHONE_INVALID = 'Numéro de téléphone invalide';
export const EMAIL_INVALID = "L'adresse email n'est pas valide";
export const PROFILE_SAVED = 'Compte utilisateur mis à jour avec succès';

/** The hint under the phone field. */
export function phoneHint(phone: string): string {
	if (phone === '') return 'Format : +33612345678 (indicatif pays + numéro)';
	if (!phone.startsWith('+')) return 'Le numéro doit commencer par un +';
	if (!PHONE_PATTERN.test(phone)) return 'Format attendu : +33612345678';
	return '';
}

export const phoneAccepted = (phone: string) => phone === '' || PHONE_PATTERN.test(phone);

/** Whether the e-mail input is outlined in red. */
export const emailLooksWrong = (email: string) => email !== '' && !EMAIL_PATTERN.test(email);

export interface AccountForm {
	firstName: string;
	lastName: string;
	phone: string;
	speciality: string;
	email: string;
	currentPassword: string;
	newPassword: string;
}

export interface ProfileBody {
	email: string;
	first_name: string;
	last_name: string;
	special_version: string | null;
	phone: string;
	actual_password: string;
	new_password: string;
}

export type SaveStep =
	| { kind: 'change-email'; email: string }
	| { kind: 'refuse'; message: string }
	| { kind: 'save-profile'; body: ProfileBody };

/**
 * What a save does: a changed address is sent alone (the rest waits for a
 * later save); otherwise the whole profile, once the phone is acceptable.
 */
export function saveStep(form: AccountForm, storedEmail: string): SaveStep {
	const email = form.email.trim();
	if (email !== storedEmail) {
		if (!EMAIL_PATTERN.test(email)) return { kind: 'refuse', message: EMAIL_INVALID };
		return { kind: 'change-email', email };
	}
	if (!phoneAccepted(form.phone)) return { kind: 'refuse', message: PHONE_INVALID };
	return {
		kind: 'save-profile',
		body: {
			email: storedEmail,
			first_name: form.firstName,
			last_name: form.lastName,
			special_version: form.speciality === GENERAL ? null : form.speciality,
			phone: form.phone,
			actual_password: form.currentPassword,
			new_password: form.newPassword
		}
	};
}

/** The form as the user record fills it. */
export function formFromUser(user: Record<string, unknown> | null): AccountForm {
	const text = (value: unknown) => (typeof value === 'string' ? value : '');
	return {
		firstName: text(user?.first_name),
		lastName: text(user?.last_name),
		phone: text(user?.phone),
		speciality: text(user?.special_version) || GENERAL,
		email: text(user?.email),
		currentPassword: '',
		newPassword: ''
	};
}
