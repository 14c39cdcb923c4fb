// Team changes pushed by the service: the received invitations (the badge),
// the library's team roots and, when the teams pages have loaded them, the
// teams with their roles, members and invitations.
import { invitationsStore } from '$lib/stores/invitations.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { teamsStore } from '$lib/stores/teams.svelte';
import type { RealtimeMessage } from '$lib/realtime/websocketClient';

export const TEAM_MESSAGES = ['TEAM_UPDATED', 'TEAM_DELETED', 'TEAM_MEMBERS_UPDATED'] as const;

async function reloadTeams(): Promise<void> {
	await previewsStore.refresh();
	if (teamsStore.data.length > 0 || teamsStore.isLoading) await teamsStore.loadTeams();
}

export function handleTeamMessage(message: RealtimeMessage): void {
	const quiet = (error: unknown) => console.error('Team update failed:', error);
	if (message?.type === 'INVITATIONS_UPDATED') {
		invitationsStore.refreshInvitations().catch(quiet);
		const identifier = (message.payload as { identifier?: unknown } | null)?.identifier;
		const team = teamsStore.data.find((t) => t.identifier === identifier);
		if (team && teamsStore.canManage(teamsStore.userRoles[team.identifier])) {
			teamsStore.handleInvitationsUpdated(team).catch(quiet);
		}
	} else if ((TEAM_MESSAGES as readonly string[]).includes(message?.type)) {
		reloadTeams().catch(quiet);
	}
}
