// Phone numbers checked against the chosen country's numbering plan.
import { getCountryCallingCode, parsePhoneNumberFromString } from 'libphonenumber-js/min';
import type { CountryCode } from 'libphonenumber-js/min';

export const DEFAULT_COUNTRY: CountryCode = 'FR';

/** The countries offered, French-speaking ones first. */
export const COUNTRIES: { code: CountryCode; name: string }[] = [
	{ code: 'FR', name: 'France' },
	{ code: 'BE', name: 'Belgique' },
	{ code: 'CH', name: 'Suisse' },
	{ code: 'LU', name: 'Luxembourg' },
	{ code: 'MC', name: 'Monaco' },
	{ code: 'CA', name: 'Canada' },
	{ code: 'MA', name: 'Maroc' },
	{ code: 'DZ', name: 'Algérie' },
	{ code: 'TN', name: 'Tunisie' },
	{ code: 'SN', name: 'Sénégal' },
	{ code: 'CI', name: "Côte d'Ivoire" },
	{ code: 'RE', name: 'La Réunion' },
	{ code: 'GP', name: 'Guadeloupe' },
	{ code: 'MQ', name: 'Martinique' },
	{ code: 'DE', name: 'Allemagne' },
	{ code: 'ES', name: 'Espagne' },
	{ code: 'IT', name: 'Italie' },
	{ code: 'PT', name: 'Portugal' },
	{ code: 'NL', name: 'Pays-Bas' },
	{ code: 'GB', name: 'Royaume-Uni' },
	{ code: 'US', name: 'États-Unis' }
];

export const dialCode = (country: CountryCode): string => '+' + getCountryCallingCode(country);

/** The number in international form when it is valid for the country, else null. */
export function validPhone(text: string, country: CountryCode): string | null {
	const parsed = parsePhoneNumberFromString(text.trim(), country);
	return parsed && parsed.isValid() ? parsed.number : null;
}
