// Who may change the open transcript.
import { sameId } from '$lib/api/folderTree';
import { canManage } from '$lib/stores/teams.svelte';
import type { TeamEntry } from '$lib/api/types';
import type { TranscriptionDocument } from './types';

type Owner = Pick<TranscriptionDocument, 'team_id' | 'editable'>;

/** The previews' entry of the transcript's team, or null (personal, or a team not listed). */
export function teamEntryOf(document: Owner | null, teams: TeamEntry[]): TeamEntry | null {
	if (!document || document.team_id === null || document.team_id === undefined) return null;
	return teams.find((entry) => sameId(entry.team?.id, document.team_id)) ?? null;
}

/** The user's role in the transcript's team, from the previews' team entries. */
export function teamRoleOf(document: Owner | null, teams: TeamEntry[]): string | null {
	const role = teamEntryOf(document, teams)?.role;
	return typeof role === 'string' ? role : null;
}

/**
 * Personal transcripts are always editable; a team transcript by the team's
 * administrators, and by its members only while it is marked editable.
 */
export function canEdit(document: Owner | null, teams: TeamEntry[]): boolean {
	if (!document) return false;
	if (document.team_id === null || document.team_id === undefined) return true;
	return canManage(teamRoleOf(document, teams)) || document.editable === true;
}
