// The team operations as the pages run them: the request (through the stores
// where one exists), then the success message and the refreshes that follow.
// Failures are already shown by the request helper; they are rethrown so that
// the caller keeps its dialog open.
import { apiRequest } from '$lib/api/client';
import { navigate } from '$lib/platform/navigation';
import { showToast } from '$lib/components/ui/toast';
import { invitationsStore } from '$lib/stores/invitations.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { teamsStore } from '$lib/stores/teams.svelte';
import { userStore } from '$lib/stores/user.svelte';
import { sameId } from '$lib/api/folderTree';
import type { Team } from '$lib/api/types';
import { invitationWarnings, type InvitationAnswer } from './rules';

export interface NewTeam {
	name: string;
	description: string;
	color: string;
	logo: string;
}

export async function createTeam(form: NewTeam): Promise<void> {
	const description = form.description.trim();
	await apiRequest<Team>('/api/team', "Erreur lors de la création de l'équipe", {
		method: 'POST',
		body: JSON.stringify({
			name: form.name.trim(),
			description: description || null,
			color: form.color,
			logo: form.logo,
			owner_id: userStore.data?.id
		})
	});
	await previewsStore.refresh();
	await teamsStore.loadTeams();
	showToast('Équipe créée avec succès', 'success');
}

export async function acceptInvitation(id: number | string): Promise<void> {
	try {
		await apiRequest(
			'/api/invitations/' + encodeURIComponent(String(id)) + '/accept',
			"Erreur lors de l'acceptation de l'invitation",
			{ method: 'POST' }
		);
		showToast('Invitation acceptée avec succès', 'success');
		await previewsStore.refresh();
		await teamsStore.loadTeams();
	} finally {
		await invitationsStore.refreshInvitations().catch(() => {});
	}
}

export async function refuseInvitation(id: number | string): Promise<void> {
	try {
		await apiRequest(
			'/api/invitations/' + encodeURIComponent(String(id)) + '/refuse',
			"Erreur lors du refus de l'invitation",
			{ method: 'POST' }
		);
		showToast('Invitation refusée', 'info');
	} finally {
		await invitationsStore.refreshInvitations().catch(() => {});
	}
}

/** Sends the invitations, then shows the answer's message and its warnings one after another. */
export async function sendInvitations(team: Team, emails: string[]): Promise<void> {
	const answer = (await invitationsStore.createInvitation(
		team.identifier,
		emails
	)) as InvitationAnswer | null;
	if (answer?.message) showToast(answer.message, 'success');
	for (const warning of invitationWarnings(answer)) {
		setTimeout(() => showToast(warning.text, 'warning'), warning.delayMs);
	}
	await teamsStore.handleInvitationsUpdated(team).catch(() => {});
}

/** Saves the whole team with its new fields; the team is left as it was on failure. */
export async function saveTeam(team: Team, changes: Partial<Team>): Promise<void> {
	const record = { ...team, ...changes };
	await teamsStore.updateTeam(team.identifier, record);
	previewsStore.teams = previewsStore.teams.map((entry) =>
		entry.team && entry.team.identifier === team.identifier
			? { ...entry, team: { ...entry.team, ...changes } }
			: entry
	);
	showToast('Équipe mise à jour avec succès', 'success');
}

export async function transferOwnership(team: Team, newOwnerId: number | string): Promise<void> {
	await teamsStore.transferOwnership(team.identifier, newOwnerId);
	showToast('Propriété transférée avec succès', 'success');
	await navigate('/teams');
	await previewsStore.refresh();
}

export async function removeMember(team: Team, memberId: number | string): Promise<void> {
	await teamsStore.handleDeleteMember(team.identifier, memberId);
	showToast('Membre supprimé avec succès', 'success');
}

export async function leaveTeam(team: Team): Promise<void> {
	const userId = userStore.data?.id;
	if (userId === undefined) return;
	await teamsStore.handleDeleteMember(
		team.identifier,
		userId,
		"Erreur lors de la suppression de l'équipe"
	);
	showToast("Vous avez été retiré de l'équipe", 'success');
	await navigate('/teams');
	await previewsStore.refresh();
}

export async function deleteInvitation(team: Team, invitationId: number | string): Promise<void> {
	await teamsStore.handleDeleteInvitation(team.identifier, invitationId);
	showToast('Invitation supprimée avec succès', 'success');
}

export async function deleteTeam(team: Team): Promise<void> {
	await teamsStore.deleteTeam(team.identifier);
	showToast('Équipe supprimée avec succès', 'success');
	await navigate('/teams');
	await previewsStore.refresh();
	await teamsStore.loadTeams();
}

/** Names a member administrator of the team, or takes the right back. */
export async function setMemberRole(
	team: Team,
	memberId: number | string,
	role: 'admin' | 'member'
): Promise<void> {
	await apiRequest(
		'/api/team/' +
			encodeURIComponent(team.identifier) +
			'/members/' +
			encodeURIComponent(String(memberId)),
		'Erreur lors du changement de rôle',
		{ method: 'PUT', credentials: 'include', body: JSON.stringify({ role }) }
	);
	team.members = (team.members ?? []).map((m) => (sameId(m.id, memberId) ? { ...m, role } : m));
	showToast(
		role === 'admin'
			? 'Le membre est maintenant administrateur'
			: "Le membre n'est plus administrateur",
		'success'
	);
}
