import { apiRequest } from '$lib/api/client';
import { sameId } from '$lib/api/folderTree';
import { previewsStore } from './previews.svelte';
import { userStore } from './user.svelte';
import type { Invitation, Team, TeamMember } from '$lib/api/types';

export function canManage(role: string | null | undefined): boolean {
	return role === 'admin';
}

export function roleDisplay(role: string | null | undefined): string {
	return canManage(role) ? 'Administrateur' : 'Membre';
}

export function roleColor(role: string | null | undefined): string {
	return canManage(role) ? 'bg-blue-100 text-blue-800' : 'bg-slate-100 text-slate-700';
}

const teamPath = (identifier: string) => '/api/team/' + encodeURIComponent(identifier);

class TeamsStore {
	data = $state<Team[]>([]);
	userRoles = $state<Record<string, string | null>>({});
	isLoading = $state(false);

	canManage = canManage;
	roleDisplay = roleDisplay;
	roleColor = roleColor;

	get isAdminOnATeam(): boolean {
		return Object.values(this.userRoles).some((role) => canManage(role));
	}

	async loadTeams(): Promise<void> {
		this.isLoading = true;
		try {
			let teams: Team[];
			const fromPreviews = previewsStore.teams.map((entry) => entry.team).filter(Boolean);
			if (fromPreviews.length > 0) {
				console.log('Teams already loaded from previews, reusing data');
				teams = fromPreviews.map((team) => ({ ...team }));
			} else {
				const answer = await apiRequest<Team[]>(
					'/api/teams',
					'Erreur lors du chargement des équipes'
				);
				teams = Array.isArray(answer) ? answer : [];
			}
			if (teams.length > 0) {
				const roles = await apiRequest<Record<string, string>>(
					'/team/members/me',
					'Erreur lors du chargement des rôles des membres'
				);
				this.userRoles = roles && typeof roles === 'object' ? roles : {};
				this.data = teams.map((team) => ({ ...team, members: [], invitations: [] }));
				const userId = userStore.data?.id;
				for (const team of this.data) {
					if (userId !== undefined && sameId(team.owner_id, userId)) {
						await this.loadTeamMembers(team);
						await this.loadInvitations(team);
					}
				}
			} else {
				this.data = [];
			}
		} finally {
			this.isLoading = false;
		}
	}

	async loadTeamMembers(team: Team): Promise<void> {
		const answer = await apiRequest<TeamMember[]>(
			teamPath(team.identifier) + '/members',
			"Erreur lors du chargement des membres de l'équipe"
		);
		team.members = Array.isArray(answer) ? answer : [];
	}

	async loadInvitations(team: Team): Promise<void> {
		const answer = await apiRequest<Invitation[]>(
			'/api/invitations/' + encodeURIComponent(team.identifier),
			'Erreur lors du chargement des invitations'
		);
		team.invitations = Array.isArray(answer) ? answer : [];
	}

	async createTeam(name: string, description: string | null = null): Promise<Team> {
		const team = await apiRequest<Team>('/api/teams', "Erreur lors de la création de l'équipe", {
			method: 'POST',
			credentials: 'include',
			body: JSON.stringify({ name, description })
		});
		this.data = [...this.data, team];
		return team;
	}

	async updateTeam(identifier: string, record: Team): Promise<void> {
		await apiRequest(teamPath(identifier), "Erreur lors de la mise à jour de l'équipe", {
			method: 'PUT',
			credentials: 'include',
			body: JSON.stringify(record)
		});
		this.data = this.data.map((team) => (team.identifier === identifier ? record : team));
	}

	async transferOwnership(identifier: string, newOwnerId: number | string): Promise<void> {
		await apiRequest(teamPath(identifier) + '/owner', 'Erreur lors du transfert de propriété', {
			method: 'PUT',
			credentials: 'include',
			body: JSON.stringify({ new_owner_id: newOwnerId })
		});
		this.userRoles = { ...this.userRoles, [identifier]: 'member' };
	}

	async deleteTeam(identifier: string): Promise<void> {
		await apiRequest(teamPath(identifier), "Erreur lors de la suppression de l'équipe", {
			method: 'DELETE',
			credentials: 'include'
		});
		this.data = this.data.filter((team) => team.identifier !== identifier);
		this.userRoles = { ...this.userRoles, [identifier]: null };
	}

	async handleInvitationsUpdated(team: Team): Promise<void> {
		await this.loadInvitations(team);
		this.data = this.data.map((t) => (sameId(t.id, team.id) ? team : t));
	}

	async handleDeleteInvitation(teamIdentifier: string, invitationId: number | string) {
		await apiRequest(
			'/api/invitations/' + encodeURIComponent(String(invitationId)),
			"Erreur lors de la suppression de l'invitation",
			{ method: 'DELETE', credentials: 'include' }
		);
		this.data = this.data.map((team) =>
			team.identifier === teamIdentifier
				? {
						...team,
						invitations: (team.invitations ?? []).filter((i) => !sameId(i.id, invitationId))
					}
				: team
		);
	}

	/** `message`: the default error text (leaving a team names it differently). */
	async handleDeleteMember(
		teamIdentifier: string,
		memberId: number | string,
		message = 'Erreur lors de la suppression du membre'
	) {
		await apiRequest(
			teamPath(teamIdentifier) + '/members/' + encodeURIComponent(String(memberId)),
			message,
			{ method: 'DELETE', credentials: 'include' }
		);
		if (sameId(userStore.data?.id, memberId)) {
			this.data = this.data.filter((team) => team.identifier !== teamIdentifier);
			const roles = { ...this.userRoles };
			delete roles[teamIdentifier];
			this.userRoles = roles;
		} else {
			this.data = this.data.map((team) =>
				team.identifier === teamIdentifier
					? { ...team, members: (team.members ?? []).filter((m) => !sameId(m.id, memberId)) }
					: team
			);
		}
	}

	reset(): void {
		this.data = [];
		this.userRoles = {};
		this.isLoading = false;
	}
}

export const teamsStore = new TeamsStore();
