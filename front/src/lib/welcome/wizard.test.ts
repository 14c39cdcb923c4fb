// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	DEFAULT_SPECIALITIES,
	PHONE_INVALID_MESSAGE,
	PHONE_REQUIRED_MESSAGE,
	checkPhone,
	keyAction,
	nextPosition,
	phoneLabel,
	profileBody,
	specialityOptions,
	stepOf,
	type Position
} from './wizard';

describe('steps', () => {
	it('walks first name, last name, speciality, ready, end', () => {
		const walked: (Position | null)[] = ['firstName'];
		while (walked.at(-1)) walked.push(nextPosition(walked.at(-1)!));
		expect(walked).toEqual(['firstName', 'lastName', 'speciality', 'ready', null]);
		expect(walked.slice(0, -1).map((p) => stepOf(p!))).toEqual([0, 0, 1, 2]);
	});

	it.each([
		['firstName', ' ', null],
		['lastName', 'Enter', null],
		['lastName', 'Escape', null],
		['speciality', ' ', 'next'],
		['speciality', 'Enter', 'next'],
		['speciality', 'Escape', 'finish'],
		['ready', 'Enter', 'next'],
		['ready', 'Escape', 'finish'],
		['ready', 'a', null]
	] as const)('%s: key %j → %j', (position, key, action) => {
		expect(keyAction(position, key)).toBe(action);
	});
});

describe('phone rule by speciality', () => {
	it.each([
		['Médical without phone is blocked', 'MEDICAL', '', 'FR', false, null, PHONE_REQUIRED_MESSAGE],
		['Juridique without phone is blocked', 'LEGAL', '', 'FR', false, null, PHONE_REQUIRED_MESSAGE],
		['Étudiant without phone passes', 'STUDENTS', '', 'FR', true, null, null],
		['Général without phone passes', 'GENERAL', '', 'FR', true, null, null],
		['Médical with a French mobile passes', 'MEDICAL', '06 12 34 56 78', 'FR', true, null, null],
		[
			'a wrong French number shows the message',
			'MEDICAL',
			'06 12 34',
			'FR',
			false,
			PHONE_INVALID_MESSAGE,
			PHONE_INVALID_MESSAGE
		],
		[
			'a short wrong number says nothing yet',
			'MEDICAL',
			'0612',
			'FR',
			false,
			null,
			PHONE_INVALID_MESSAGE
		],
		[
			'an optional number must still be right',
			'STUDENTS',
			'01 23',
			'FR',
			false,
			null,
			PHONE_INVALID_MESSAGE
		],
		[
			'checked against the chosen country',
			'MEDICAL',
			'06 12 34 56 78',
			'US',
			false,
			PHONE_INVALID_MESSAGE,
			PHONE_INVALID_MESSAGE
		],
		['a Belgian mobile in Belgium', 'MEDICAL', '0470 12 34 56', 'BE', true, null, null]
	] as const)('%s', (_, speciality, phone, country, ok, inline, blocked) => {
		const check = checkPhone(phone, country, speciality);
		expect(check.canContinue).toBe(ok);
		expect(check.inlineMessage).toBe(inline);
		expect(check.blockedMessage).toBe(ok ? null : blocked);
	});

	it('sends the number in international form', () => {
		expect(checkPhone('06 12 34 56 78', 'FR', 'MEDICAL').phone).toBe('+33612345678');
	});

	it.each([
		['GENERAL', 'Numéro de téléphone - optionnel'],
		['STUDENTS', 'Numéro de téléphone - optionnel'],
		['MEDICAL', 'Numéro de téléphone'],
		['ARCHITECTS', 'Numéro de téléphone']
	])('%s label', (speciality, label) => expect(phoneLabel(speciality)).toBe(label));
});

describe('profile', () => {
	it.each([
		['GENERAL', null, { special_version: null }],
		['MEDICAL', '+33612345678', { special_version: 'MEDICAL', phone: '+33612345678' }],
		['STUDENTS', '  ', { special_version: 'STUDENTS' }]
	])('%s', (speciality, phone, expected) => {
		const body = profileBody('a@b.c', ' Alex ', 'Durand ', speciality, phone);
		expect(body).toEqual({ email: 'a@b.c', first_name: 'Alex', last_name: 'Durand', ...expected });
	});

	it('offers the built-in specialities when the service gives none', () => {
		expect(specialityOptions([])).toBe(DEFAULT_SPECIALITIES);
		expect(specialityOptions(null).map((o) => o.label)).toEqual([
			'Général',
			'Étudiant',
			'Médical',
			'Juridique',
			'Ingénieur',
			'Architecte'
		]);
		const own = [{ name: 'X', label: 'Autre', icon: '*' }];
		expect(specialityOptions(own)).toEqual(own);
	});
});
