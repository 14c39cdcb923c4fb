// The rules that decide what the team pages show and accept, kept free of
// components so that they can be checked case by case.
import { sameId } from '$lib/api/folderTree';
import type { Invitation, TeamMember } from '$lib/api/types';

export const NAME_MAX = 30;
export const DESCRIPTION_MAX = 300;
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const NAME_REQUIRED = "Le nom de l'équipe est requis";
export const NAME_TOO_LONG = "Le nom de l'équipe doit faire moins de 30 caractères";
export const DESCRIPTION_TOO_LONG = 'La description doit faire moins de 300 caractères';
export const NO_PERMISSION = "Vous n'avez pas les permissions pour gérer cette équipe";

/** What a team card offers, by the user's role in that team. */
export function cardActions(manages: boolean) {
	return { avatars: manages, invite: manages, leave: !manages };
}

export const teamCountLabel = (n: number) => `${n} ${n > 1 ? 'équipes' : 'équipe'}`;

export function shortDescription(description: string | null | undefined): string {
	if (!description) return 'Aucune description';
	return description.length > 60 ? description.slice(0, 60) + '...' : description;
}

/** Some items, and how many more are not shown. */
export function firstOf<T>(items: T[], shown: number): { items: T[]; more: number } {
	return { items: items.slice(0, shown), more: Math.max(0, items.length - shown) };
}

/** The other members' avatars on a card: four, three on narrow screens. */
export function cardAvatars(members: TeamMember[], userId: unknown, narrow: boolean) {
	const others = members.filter((m) => !sameId(m.id, userId as string));
	return firstOf(others, narrow ? 3 : 4);
}

/** Pending invitations on a card: two, one on narrow screens. */
export const cardInvitations = (invitations: Invitation[], narrow: boolean) =>
	firstOf(invitations, narrow ? 1 : 2);

export function avatarColor(email: string | undefined): 'blue' | 'indigo' {
	const text = email ?? '';
	if (!text) return 'blue';
	return (text.charCodeAt(0) + text.length) % 2 === 0 ? 'blue' : 'indigo';
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** "Camille M." */
export function shortName(member: { first_name?: unknown; last_name?: unknown }): string {
	const initial = text(member.last_name).charAt(0);
	return `${text(member.first_name)} ${initial ? initial + '.' : ''}`.trim();
}

export function fullName(member: { first_name?: unknown; last_name?: unknown }): string {
	return `${text(member.first_name)} ${text(member.last_name)}`.trim();
}

export function initials(value: { first_name?: unknown; last_name?: unknown; email?: unknown }) {
	const letters = text(value.first_name).charAt(0) + text(value.last_name).charAt(0);
	return (letters || text(value.email).charAt(0) || '?').toUpperCase();
}

/** The error of the creation form, or null when it can be sent. */
export function teamFormError(name: string, description: string): string | null {
	const trimmed = name.trim();
	if (!trimmed) return NAME_REQUIRED;
	if (trimmed.length > NAME_MAX) return NAME_TOO_LONG;
	if (description.trim().length > DESCRIPTION_MAX) return DESCRIPTION_TOO_LONG;
	return null;
}

export type NameChange =
	| { kind: 'unchanged' }
	| { kind: 'error'; message: string; restore: boolean }
	| { kind: 'save'; name: string };

/** What leaving the panel's name field does. */
export function panelNameChange(previous: string, typed: string): NameChange {
	const name = typed.trim();
	if (!name) return { kind: 'error', message: NAME_REQUIRED, restore: false };
	if (name.length > NAME_MAX) return { kind: 'error', message: NAME_TOO_LONG, restore: true };
	if (name === previous) return { kind: 'unchanged' };
	return { kind: 'save', name };
}

/** Adds a typed address to the invitation list: trimmed, lower-cased, once. */
export function addEmail(
	list: string[],
	typed: string
): { list: string[]; error: string | null; added: boolean } {
	const email = typed.trim().toLowerCase();
	if (!EMAIL_PATTERN.test(email)) return { list, error: 'Adresse email invalide', added: false };
	if (list.includes(email)) return { list, error: null, added: false };
	return { list: [...list, email], error: null, added: true };
}

export const sendLabel = (n: number) => `Envoyer ${n} ${n > 1 ? 'invitations' : 'invitation'}`;

export interface InvitationAnswer {
	message?: string;
	not_found_users?: string[];
	already_invited_users?: string[];
	already_a_team_member_users?: string[];
}

/** The warnings after sending invitations, each with its delay. */
export function invitationWarnings(answer: InvitationAnswer | null): {
	text: string;
	delayMs: number;
}[] {
	const lists: [string[] | undefined, string, number][] = [
		[
			answer?.not_found_users,
			"Les utilisateurs suivants n'ont pas de compte Norvane, une invitation leur a été envoyée à leur adresse email: ",
			0
		],
		[answer?.already_invited_users, 'Les utilisateurs suivants ont déjà été invités: ', 2000],
		[
			answer?.already_a_team_member_users,
			"Les utilisateurs suivants sont déjà membres de l'équipe: ",
			4000
		]
	];
	return lists
		.filter(([emails]) => Array.isArray(emails) && emails.length > 0)
		.map(([emails, lead, delayMs]) => ({ text: lead + emails!.join(', '), delayMs }));
}

/** Why an organisation member cannot be removed, or null when a confirmation may be asked. */
export function organizationRemovalRefusal(
	member: { id: unknown },
	userId: unknown,
	ownerId: unknown
): string | null {
	if (sameId(member.id as string, userId as string))
		return 'Vous ne pouvez pas vous supprimer vous-même';
	if (sameId(member.id as string, ownerId as string))
		return 'Le propriétaire ne peut pas être supprimé';
	return null;
}

export function organizationMemberError(first: string, last: string, email: string) {
	if (!first.trim() || !last.trim() || !email.trim()) return 'Tous les champs sont requis';
	if (!email.includes('@')) return 'Adresse email invalide';
	return null;
}

export const seatsLabel = (n: number, limit: unknown) =>
	`${n} ${n > 1 ? 'membres' : 'membre'} / ${limit ?? '–'} maximum`;

/** The role badge of the panel header: hidden for names longer than 10 characters. */
export const showsRoleBadge = (name: string, narrow: boolean) => !narrow && name.length <= 10;

export type MemberAction = 'makeAdmin' | 'removeAdmin' | 'transfer' | 'remove';

/**
 * The options of a member row in the panel of a team the user manages: the
 * owner's row and the user's own row have none; only the owner transfers.
 */
export function memberActions(
	member: { id: unknown; role?: unknown },
	userId: unknown,
	ownerId: unknown
): MemberAction[] {
	const id = member.id as string;
	if (sameId(id, userId as string) || sameId(id, ownerId as string)) return [];
	const actions: MemberAction[] = [member.role === 'admin' ? 'removeAdmin' : 'makeAdmin'];
	if (sameId(userId as string, ownerId as string)) actions.push('transfer');
	actions.push('remove');
	return actions;
}
