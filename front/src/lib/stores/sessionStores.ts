// Everything a signed-in session leaves in memory, reset in one go at sign-out.
// A new store holding the user's data joins this list.
import { userStore } from './user.svelte';
import { teamsStore } from './teams.svelte';
import { previewsStore } from './previews.svelte';
import { foldersStore } from './folders.svelte';
import { invitationsStore } from './invitations.svelte';
import { organizationStore } from './organization.svelte';
import { currentTranscriptionStore } from './currentTranscription.svelte';

// Read at sign-out, not at load: the request client signs out and every store
// uses the request client, so the stores may not exist yet when this loads.
const sessionStores = (): ReadonlyArray<{ reset(): void }> => [
	userStore,
	teamsStore,
	previewsStore,
	foldersStore,
	invitationsStore,
	organizationStore,
	currentTranscriptionStore
];

export function resetSessionStores(): void {
	for (const store of sessionStores()) store.reset();
}
