// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { brandLine, newButtonTarget, panes, userMenuEntries } from './layoutRules';

describe('panes', () => {
	it.each([
		[1280, '/dashboard', false, { sidebar: true, content: true }],
		[1280, '/t/x', true, { sidebar: false, content: true }],
		[768, '/t/x', false, { sidebar: true, content: true }],
		[767, '/dashboard', false, { sidebar: true, content: false }],
		[700, '/dashboard', true, { sidebar: true, content: false }],
		[700, '/t/x', false, { sidebar: false, content: true }],
		[390, '/new', false, { sidebar: false, content: true }]
	])('%i px on %s (fullscreen %s)', (width, path, fullscreen, expected) => {
		expect(panes(width, path, fullscreen)).toEqual(expected);
	});

	it.each([
		[700, '/new'],
		[767, '/new'],
		[768, '/dashboard'],
		[1280, '/dashboard']
	])('"Nouveau" at %i px goes to %s', (width, target) => {
		expect(newButtonTarget(width)).toBe(target);
	});
});

describe('brandLine', () => {
	const options = [{ name: 'MEDICAL', label: 'Médical', icon: '' }];
	it.each([
		['Norvane Démo', 'MEDICAL', 'Norvane Démo'],
		['', 'MEDICAL', 'Médical™'],
		[null, 'MEDICAL', 'Médical™'],
		[null, null, ''],
		[null, 'UNKNOWN', '']
	])('%j / %j', (org, speciality, expected) => {
		expect(brandLine(org, speciality, options)).toBe(expected);
	});
});

describe('userMenuEntries', () => {
	it.each([
		[false, false, ['Équipes', 'Paramètres', 'Aide', 'Déconnexion']],
		[true, false, ["Gérer l'organisation", 'Équipes', 'Paramètres', 'Aide', 'Déconnexion']],
		[
			true,
			true,
			["Gérer l'organisation", 'Admin Panel', 'Équipes', 'Paramètres', 'Aide', 'Déconnexion']
		]
	])('owner %s, admin %s', (owner, admin, labels) => {
		expect(userMenuEntries(owner, admin).map((e) => e.label)).toEqual(labels);
	});
});
