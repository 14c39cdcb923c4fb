// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { AVATAR_NAMES, avatarDrawing, randomAvatarName } from './avatar';
import { emailLooksWrong, formFromUser, phoneHint, saveStep, type AccountForm } from './profile';

describe('phone hint', () => {
	it.each([
		['', 'Format : +33612345678 (indicatif pays + numéro)'],
		['0612345678', 'Le numéro doit commencer par un +'],
		['+33 6 12 34 56 78', 'Format attendu : +33612345678'],
		['+3361', 'Format attendu : +33612345678'],
		['+33612345678', '']
	])('%j', (phone, hint) => expect(phoneHint(phone)).toBe(hint));
});

describe('e-mail outline', () => {
	it.each([
		['', false],
		['nom@exemple.fr', false],
		['nom.prenom-2@sous.exemple.com', false],
		['nom@exemple', true],
		['nom @exemple.fr', true],
		['nom@exemple.francais', true]
	])('%j', (email, wrong) => expect(emailLooksWrong(email)).toBe(wrong));
});

describe('saveStep', () => {
	const stored = 'demo@norvane.test';
	const form = (changes: Partial<AccountForm> = {}): AccountForm => ({
		...formFromUser({ email: stored, first_name: 'Alex', last_name: 'Durand' }),
		...changes
	});
	it.each([
		{
			name: 'a new address is sent alone, the new name waits',
			form: form({ email: 'neuf@norvane.test', firstName: 'Autre' }),
			step: { kind: 'change-email', email: 'neuf@norvane.test' }
		},
		{
			name: 'a malformed new address is refused',
			form: form({ email: 'neuf@' }),
			step: { kind: 'refuse', message: "L'adresse email n'est pas valide" }
		},
		{
			name: 'a phone without "+" is refused',
			form: form({ phone: '0612345678' }),
			step: { kind: 'refuse', message: 'Numéro de téléphone invalide' }
		},
		{
			name: 'an empty phone, the password editor closed: empty password fields',
			form: form(),
			step: {
				kind: 'save-profile',
				body: {
					email: stored,
					first_name: 'Alex',
					last_name: 'Durand',
					special_version: null,
					phone: '',
					actual_password: '',
					new_password: ''
				}
			}
		},
		{
			name: 'a speciality, a phone and a new password',
			form: form({
				speciality: 'MEDICAL',
				phone: '+33612345678',
				currentPassword: 'Ancien2026',
				newPassword: 'Nouveau2026'
			}),
			step: {
				kind: 'save-profile',
				body: {
					email: stored,
					first_name: 'Alex',
					last_name: 'Durand',
					special_version: 'MEDICAL',
					phone: '+33612345678',
					actual_password: 'Ancien2026',
					new_password: 'Nouveau2026'
				}
			}
		}
	])('$name', ({ form, step }) => expect(saveStep(form, stored)).toEqual(step));

	it('fills the form from the record, "GENERAL" for no speciality', () => {
		expect(formFromUser({ email: 'a@b.fr', first_name: null, special_version: null })).toEqual({
			firstName: '',
			lastName: '',
			phone: '',
			speciality: 'GENERAL',
			email: 'a@b.fr',
			currentPassword: '',
			newPassword: ''
		});
	});
});

describe('avatars', () => {
	it('has 99 distinct two-word names and draws each the same way every time', () => {
		expect(new Set(AVATAR_NAMES).size).toBe(99);
		expect(AVATAR_NAMES.every((n) => n.split(' ').length === 2)).toBe(true);
		expect(randomAvatarName(() => 0.999999)).toBe(AVATAR_NAMES[98]);
		const drawing = avatarDrawing('Renard Agile');
		expect(drawing).toEqual(avatarDrawing('Renard Agile'));
		expect(drawing.initials).toBe('RA');
		expect(drawing.accent).not.toBe(drawing.background);
	});
});
