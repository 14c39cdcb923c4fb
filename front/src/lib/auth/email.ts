// The shape of an e-mail address, checked before the registration goes on:
// something, one "@", a domain with a dot, no spaces.
export const EMAIL_FORMAT_MESSAGE =
	'Veuillez saisir une adresse email valide (ex : nom@exemple.fr).';

export function isEmailFormatValid(address: string): boolean {
	return /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/.test(address.trim());
}
