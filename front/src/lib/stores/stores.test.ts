import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { organizationStore } from './organization.svelte';
import { teamsStore } from './teams.svelte';
import { previewsStore } from './previews.svelte';
import { userStore } from './user.svelte';
import { foldersStore } from './folders.svelte';
import { invitationsStore } from './invitations.svelte';

type Route = [number, unknown];
let requests: string[];

function serve(routes: Record<string, Route>) {
	requests = [];
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit = {}) => {
			const u = new URL(url);
			const key = `${init.method ?? 'GET'} ${u.pathname}`;
			requests.push(key + u.search);
			const [status, body] = routes[key] ?? [404, { detail: 'Not Found' }];
			return new Response(body === null ? null : JSON.stringify(body), { status });
		})
	);
}

const toasts = () => [...document.querySelectorAll('.toast-message')].map((n) => n.textContent);

beforeEach(() => {
	document.body.innerHTML = '';
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'log').mockImplementation(() => {});
	organizationStore.reset();
	teamsStore.reset();
	previewsStore.reset();
	userStore.data = { id: 1, email: 'demo@norvane.test' };
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('organizationStore', () => {
	it('takes 404 as no organisation, without an error toast', async () => {
		serve({ 'GET /organization': [404, { detail: 'Aucune organisation' }] });
		await organizationStore.loadOrganization();
		expect(organizationStore.data).toBeNull();
		expect(organizationStore.errorMessage).toBeNull();
		expect(organizationStore.isLoading).toBe(false);
		expect(toasts()).toEqual([]);
	});

	it('keeps the message of any other failure', async () => {
		serve({ 'GET /organization': [500, { detail: { message: 'Panne' } }] });
		await organizationStore.loadOrganization();
		expect(organizationStore.errorMessage).toBe('Panne');
		expect(organizationStore.isLoading).toBe(false);
		expect(toasts()).toEqual(['Panne']);
	});

	it('renames, then confirms', async () => {
		serve({
			'GET /organization': [200, { id: 7, name: 'Avant' }],
			'PUT /organization/7': [200, { id: 7, name: 'Après' }]
		});
		await organizationStore.loadOrganization();
		await organizationStore.updateName('Après');
		expect(organizationStore.data?.name).toBe('Après');
		expect(toasts()).toEqual(["Nom de l'organisation mis à jour"]);
	});
});

describe('teamsStore', () => {
	it('reuses the teams of the previews and loads members and invitations of owned teams only', async () => {
		previewsStore.teams = [
			{
				team: { id: 1, identifier: 'a', name: 'A', owner_id: 1 },
				folders: [],
				root_transcriptions: []
			},
			{
				team: { id: 2, identifier: 'b', name: 'B', owner_id: 9 },
				folders: [],
				root_transcriptions: []
			}
		];
		serve({
			'GET /team/members/me': [200, { a: 'admin', b: 'member' }],
			'GET /team/a/members': [200, [{ id: 1 }, { id: 5 }]],
			'GET /invitations/a': [200, [{ id: 3 }]]
		});
		await teamsStore.loadTeams();
		expect(requests).toEqual(['GET /team/members/me', 'GET /team/a/members', 'GET /invitations/a']);
		expect(
			teamsStore.data.map((t) => [t.identifier, t.members?.length, t.invitations?.length])
		).toEqual([
			['a', 2, 1],
			['b', 0, 0]
		]);
		expect(teamsStore.isAdminOnATeam).toBe(true);
		expect([teamsStore.roleDisplay('admin'), teamsStore.roleDisplay('member')]).toEqual([
			'Administrateur',
			'Membre'
		]);
	});

	it('asks the service when the previews hold no team, and clears the loading flag on failure', async () => {
		serve({ 'GET /teams': [500, { detail: 'Panne' }] });
		await expect(teamsStore.loadTeams()).rejects.toThrow('Panne');
		expect(teamsStore.isLoading).toBe(false);
	});

	it('removing oneself from a team drops the team and its role', async () => {
		teamsStore.data = [{ id: 1, identifier: 'a', name: 'A', members: [] }];
		teamsStore.userRoles = { a: 'member' };
		serve({ 'DELETE /team/a/members/1': [204, null] });
		await teamsStore.handleDeleteMember('a', 1);
		expect(teamsStore.data).toEqual([]);
		expect(teamsStore.userRoles).toEqual({});
	});
});

describe('previews and user', () => {
	it('a failed previews refresh empties the three lists without throwing', async () => {
		previewsStore.transcriptions = [{ identifier: 'x' }];
		foldersStore.list = [{ id: 1, name: 'F' }];
		serve({});
		await previewsStore.refresh();
		expect([previewsStore.transcriptions, foldersStore.list, previewsStore.teams]).toEqual([
			[],
			[],
			[]
		]);
	});

	it('parts appearing together share one previews load; a refresh after a change does not', async () => {
		serve({ 'GET /users/me/transcriptions/previews': [200, { root_transcriptions: [] }] });
		await Promise.all([previewsStore.refreshOrJoin(), previewsStore.refreshOrJoin()]);
		expect(requests).toHaveLength(1);
		const first = previewsStore.refreshOrJoin();
		await Promise.all([first, previewsStore.refresh()]);
		await previewsStore.refreshOrJoin();
		expect(requests).toHaveLength(4);
	});

	it('the usage record loads the organisation when none is held', async () => {
		serve({
			'GET /subscription/me': [200, { remaining_live_transcription_seconds_today: 60 }],
			'GET /organization': [200, { id: 7, name: 'Org' }]
		});
		await userStore.refreshSubscription();
		expect(userStore.isSubscriptionLoading).toBe(false);
		await vi.waitFor(() => expect(organizationStore.data?.name).toBe('Org'));
	});

	it('counts pending invitations', async () => {
		serve({ 'GET /invitations': [200, [{ id: 1 }, { id: 2 }]] });
		await invitationsStore.refreshInvitations();
		expect(invitationsStore.pendingCount).toBe(2);
	});
});

describe('resetSessionStores', () => {
	it('leaves nothing of the signed-out user in any store', async () => {
		const { resetSessionStores } = await import('./sessionStores');
		const { currentTranscriptionStore } = await import('./currentTranscription.svelte');
		teamsStore.data = [{ id: 1, identifier: 'equipe', name: 'Équipe' }];
		previewsStore.transcriptions = [{ identifier: 't1', title: 'Réunion' }];
		foldersStore.list = [{ id: 2, name: 'Projets' }];
		invitationsStore.data = [{ id: 3 }] as typeof invitationsStore.data;
		organizationStore.data = { id: 4, name: 'Société' } as typeof organizationStore.data;
		currentTranscriptionStore.id = 't1';
		resetSessionStores();
		expect([
			userStore.data,
			teamsStore.data,
			previewsStore.transcriptions,
			foldersStore.list,
			invitationsStore.data,
			organizationStore.data,
			currentTranscriptionStore.id
		]).toEqual([null, [], [], [], [], null, '']);
	});
});
