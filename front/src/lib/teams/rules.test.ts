// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { iconNamed, searchIcons } from './catalog';
import {
	addEmail,
	avatarColor,
	cardActions,
	cardAvatars,
	cardInvitations,
	invitationWarnings,
	memberActions,
	organizationMemberError,
	organizationRemovalRefusal,
	panelNameChange,
	sendLabel,
	shortDescription,
	showsRoleBadge,
	teamCountLabel,
	teamFormError
} from './rules';

describe('what a team card offers by role', () => {
	it.each([
		[true, { avatars: true, invite: true, leave: false }],
		[false, { avatars: false, invite: false, leave: true }]
	])('manages=%s', (manages, expected) => {
		expect(cardActions(manages)).toEqual(expected);
	});

	const members = [1, 2, 3, 4, 5, 6].map((id) => ({ id, email: `m${id}@x.fr` }));
	it.each([
		[false, [2, 3, 4, 5], 1],
		[true, [2, 3, 4], 2]
	])('avatars of the other members, narrow=%s', (narrow, shown, more) => {
		const { items, more: rest } = cardAvatars(members, 1, narrow);
		expect(items.map((m) => m.id)).toEqual(shown);
		expect(rest).toBe(more);
	});

	it.each([
		[false, 3, 2, 1],
		[true, 3, 1, 2],
		[false, 1, 1, 0]
	])('pending invitations, narrow=%s, %i sent', (narrow, sent, shown, more) => {
		const invitations = Array.from({ length: sent }, (_, id) => ({ id }));
		const result = cardInvitations(invitations, narrow);
		expect([result.items.length, result.more]).toEqual([shown, more]);
	});
});

describe('member options in the panel', () => {
	// The user is 1; the team's owner is `owner`.
	it.each([
		['own row', { id: 1, role: 'admin' }, 1, []],
		["the owner's row", { id: 2, role: 'admin' }, 2, []],
		['a member, as owner', { id: 3, role: 'member' }, 1, ['makeAdmin', 'transfer', 'remove']],
		['an admin, as owner', { id: 3, role: 'admin' }, 1, ['removeAdmin', 'transfer', 'remove']],
		['a member, as admin not owner', { id: 3, role: 'member' }, 2, ['makeAdmin', 'remove']]
	])('%s', (_what, member, owner, expected) => {
		expect(memberActions(member, 1, owner)).toEqual(expected);
	});
});

describe('names and descriptions', () => {
	it.each([
		['', '', "Le nom de l'équipe est requis"],
		['   ', '', "Le nom de l'équipe est requis"],
		['x'.repeat(31), '', "Le nom de l'équipe doit faire moins de 30 caractères"],
		['x'.repeat(30), '', null],
		['Ok', 'd'.repeat(301), 'La description doit faire moins de 300 caractères'],
		['Ok', 'd'.repeat(300), null]
	])('creation form %#', (name, description, error) => {
		expect(teamFormError(name, description)).toBe(error);
	});

	it.each([
		['Ventes', '', { kind: 'error', message: "Le nom de l'équipe est requis", restore: false }],
		[
			'Ventes',
			'x'.repeat(31),
			{
				kind: 'error',
				message: "Le nom de l'équipe doit faire moins de 30 caractères",
				restore: true
			}
		],
		['Ventes', ' Ventes ', { kind: 'unchanged' }],
		['Ventes', ' Achats ', { kind: 'save', name: 'Achats' }]
	])('leaving the panel name field %#', (previous, typed, expected) => {
		expect(panelNameChange(previous, typed)).toEqual(expected);
	});

	it('cuts long descriptions and counts teams in French', () => {
		expect(shortDescription(null)).toBe('Aucune description');
		expect(shortDescription('a'.repeat(61))).toBe('a'.repeat(60) + '...');
		expect(shortDescription('a'.repeat(60))).toBe('a'.repeat(60));
		expect([teamCountLabel(0), teamCountLabel(1), teamCountLabel(2)]).toEqual([
			'0 équipe',
			'1 équipe',
			'2 équipes'
		]);
		expect([sendLabel(1), sendLabel(2)]).toEqual(['Envoyer 1 invitation', 'Envoyer 2 invitations']);
	});

	it('hides the role badge on narrow screens and for names over 10 characters', () => {
		expect(showsRoleBadge('x'.repeat(10), false)).toBe(true);
		expect(showsRoleBadge('x'.repeat(11), false)).toBe(false);
		expect(showsRoleBadge('Ventes', true)).toBe(false);
	});
});

describe('invitation addresses', () => {
	it('keeps one entry per address whatever its case, and refuses malformed ones', () => {
		let list: string[] = [];
		for (const typed of [' Lea@Exemple.fr ', 'lea@exemple.FR', 'hugo@exemple.fr']) {
			const result = addEmail(list, typed);
			expect(result.error).toBeNull();
			list = result.list;
		}
		expect(list).toEqual(['lea@exemple.fr', 'hugo@exemple.fr']);
		for (const bad of ['lea@exemple', 'lea exemple@x.fr', '@x.fr', '']) {
			expect(addEmail(list, bad)).toEqual({ list, error: 'Adresse email invalide', added: false });
		}
	});

	it('times the warnings 0, 2000 and 4000 ms after the message, each only when its list has entries', () => {
		expect(invitationWarnings({ already_invited_users: ['a@x.fr', 'b@x.fr'] })).toEqual([
			{ text: 'Les utilisateurs suivants ont déjà été invités: a@x.fr, b@x.fr', delayMs: 2000 }
		]);
		const all = invitationWarnings({
			not_found_users: ['n@x.fr'],
			already_invited_users: ['i@x.fr'],
			already_a_team_member_users: ['m@x.fr']
		});
		expect(all.map((w) => w.delayMs)).toEqual([0, 2000, 4000]);
		expect(all[0].text).toBe(
			"Les utilisateurs suivants n'ont pas de compte Norvane, une invitation leur a été envoyée à leur adresse email: n@x.fr"
		);
		expect(all[2].text).toBe("Les utilisateurs suivants sont déjà membres de l'équipe: m@x.fr");
		expect(invitationWarnings({ not_found_users: [] })).toEqual([]);
		expect(invitationWarnings(null)).toEqual([]);
	});

	it('colours avatars blue or indigo from the address', () => {
		// "a" is 97: 97 + 6 = 103 is odd → indigo; 97 + 7 = 104 → blue.
		expect(avatarColor('a@x.fr')).toBe('indigo');
		expect(avatarColor('a@xy.fr')).toBe('blue');
	});
});

describe('organisation members', () => {
	it.each([
		[{ id: 1 }, 1, 2, 'Vous ne pouvez pas vous supprimer vous-même'],
		[{ id: 2 }, 1, 2, 'Le propriétaire ne peut pas être supprimé'],
		[{ id: '3' }, 1, 2, null]
	])('removal of %o', (member, userId, ownerId, refusal) => {
		expect(organizationRemovalRefusal(member, userId, ownerId)).toBe(refusal);
	});

	it.each([
		['', 'Petit', 'h@x.fr', 'Tous les champs sont requis'],
		['Hugo', 'Petit', 'hugo', 'Adresse email invalide'],
		['Hugo', 'Petit', 'h@x', null]
	])('new member %s %s %s', (first, last, email, error) => {
		expect(organizationMemberError(first, last, email)).toBe(error);
	});
});

describe('icons', () => {
	it('searches names and French words; blank shows the first six (five on narrow screens)', () => {
		expect(searchIcons('', false)).toHaveLength(6);
		expect(searchIcons('', true)).toHaveLength(5);
		expect(searchIcons('GROUPE', false).map((i) => i.name)).toEqual(['Users']);
		expect(searchIcons('fusée', false).map((i) => i.name)).toEqual(['Rocket']);
		expect(searchIcons('zzz', false)).toEqual([]);
		expect(iconNamed('<svg onload=alert(1)>').name).toBe('Users');
	});
});
