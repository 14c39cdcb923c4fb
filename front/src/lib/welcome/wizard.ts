// The welcome wizard's steps, keys and the checks of its speciality step.
import type { CountryCode } from 'libphonenumber-js/min';
import type { SpecialVersion } from '$lib/api/types';
import { validPhone } from './phone';

export type Position = 'firstName' | 'lastName' | 'speciality' | 'ready';

export const PHONE_REQUIRED_MESSAGE = 'Le numéro est obligatoire pour cette spécialisation.';
export const PHONE_INVALID_MESSAGE = 'Le numéro semble incorrect pour le pays sélectionné.';
export const GENERAL = 'GENERAL';

export const DEFAULT_SPECIALITIES: SpecialVersion[] = [
	{ name: 'GENERAL', label: 'Général', icon: '👌🏼' },
	{ name: 'STUDENTS', label: 'Étudiant', icon: '✨' },
	{ name: 'MEDICAL', label: 'Médical', icon: '🏥' },
	{ name: 'LEGAL', label: 'Juridique', icon: '⚖️' },
	{ name: 'ENGINEERS', label: 'Ingénieur', icon: '⚙️' },
	{ name: 'ARCHITECTS', label: 'Architecte', icon: '🏗️' }
];

export function specialityOptions(
	fromService: SpecialVersion[] | null | undefined
): SpecialVersion[] {
	const usable = (fromService ?? []).filter(
		(o) => o && typeof o.name === 'string' && typeof o.label === 'string'
	);
	return usable.length > 0 ? usable : DEFAULT_SPECIALITIES;
}

/** The step number shown for a position (the two name questions are step 0). */
export const stepOf = (position: Position): 0 | 1 | 2 =>
	position === 'speciality' ? 1 : position === 'ready' ? 2 : 0;

/** Where "Continuer" leads once the position's answer is saved; null: the wizard ends. */
export function nextPosition(position: Position): Position | null {
	switch (position) {
		case 'firstName':
			return 'lastName';
		case 'lastName':
			return 'speciality';
		case 'speciality':
			return 'ready';
		case 'ready':
			return null;
	}
}

/** What a key does on the dialog: the name step answers keys in its own fields. */
export function keyAction(position: Position, key: string): 'next' | 'finish' | null {
	if (stepOf(position) === 0) return null;
	if (key === ' ' || key === 'Enter') return 'next';
	if (key === 'Escape') return 'finish';
	return null;
}

/** Every speciality asks for a phone number except the general and student ones. */
export const phoneRequired = (speciality: string): boolean =>
	speciality !== GENERAL && speciality !== 'STUDENTS';

export const phoneLabel = (speciality: string): string =>
	phoneRequired(speciality) ? 'Numéro de téléphone' : 'Numéro de téléphone - optionnel';

export interface PhoneCheck {
	canContinue: boolean;
	/** Shown under the field while typing. */
	inlineMessage: string | null;
	/** Shown when "Continuer" is pressed while disabled. */
	blockedMessage: string | null;
	/** The number to send, in international form; null when none. */
	phone: string | null;
}

export function checkPhone(text: string, country: CountryCode, speciality: string): PhoneCheck {
	const typed = text.trim();
	const required = phoneRequired(speciality);
	if (!typed) {
		return {
			canContinue: !required,
			inlineMessage: null,
			blockedMessage: required ? PHONE_REQUIRED_MESSAGE : null,
			phone: null
		};
	}
	const phone = validPhone(typed, country);
	const wrong = phone === null ? PHONE_INVALID_MESSAGE : null;
	return {
		canContinue: phone !== null,
		inlineMessage: typed.length > 5 ? wrong : null,
		blockedMessage: wrong,
		phone
	};
}

export interface ProfileBody {
	email: string;
	first_name: string;
	last_name: string;
	special_version: string | null;
	phone?: string;
}

export function profileBody(
	email: string,
	firstName: string,
	lastName: string,
	speciality: string,
	phone: string | null
): ProfileBody {
	const body: ProfileBody = {
		email,
		first_name: firstName.trim(),
		last_name: lastName.trim(),
		special_version: speciality === GENERAL ? null : speciality
	};
	if (phone && phone.trim()) body.phone = phone.trim();
	return body;
}
