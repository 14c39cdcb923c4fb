// State shared by the teams pages: the dialogs any part of them can open.
import type { Team } from '$lib/api/types';

class TeamsPage {
	creating = $state(false);
	inviting = $state<Team | null>(null);
}

export const teamsPage = new TeamsPage();
