// In-memory data of the stand-in, seeded afresh by reset().
import { randomBytes } from 'node:crypto';
import { seededDocuments, seededTags } from './seedTranscripts.mjs';
import { previewOf } from './transcripts.mjs';

/** Seed settings; every value can be changed through the environment. */
export function seedSettings(env = process.env) {
	return {
		demoEmail: env.STANDIN_DEMO_EMAIL || 'demo@norvane.test',
		demoPassword: env.STANDIN_DEMO_PASSWORD || 'Norvane2026',
		ownerEmail: env.STANDIN_TEAM_OWNER_EMAIL || 'camille.martin@norvane.test',
		ownerPassword: env.STANDIN_TEAM_OWNER_PASSWORD || 'Norvane2026',
		teamName: env.STANDIN_TEAM_NAME || 'Équipe Produit',
		// How long seeded "processing" transcripts stay so after a reset.
		processingMs: Number(env.STANDIN_PROCESSING_MS) || 90000
	};
}

export class Database {
	constructor(settings = seedSettings()) {
		this.settings = settings;
		this.reset();
	}

	reset() {
		const s = this.settings;
		this.nextId = 100;
		this.tokens = new Map();
		this.tracking = [];
		// E-mails the service would send (verification and reset codes), see routes/accounts.mjs.
		this.mail = [];
		this.users = [
			{
				id: 1,
				email: s.demoEmail,
				password: s.demoPassword,
				first_name: 'Alex',
				last_name: 'Durand',
				banned: false,
				disabled: false,
				special_version: null,
				organization_id: 1,
				// Shows the "Admin Panel" entry of the user menu.
				is_admin: true
			},
			{
				id: 2,
				email: s.ownerEmail,
				password: s.ownerPassword,
				first_name: 'Camille',
				last_name: 'Martin',
				banned: false,
				disabled: false,
				special_version: null,
				organization_id: null
			},
			// Two more accounts for the team tests; the second one's names are hostile text.
			{
				id: 3,
				email: 'lea.bernard@norvane.test',
				password: s.demoPassword,
				first_name: 'Léa',
				last_name: 'Bernard',
				banned: false,
				disabled: false,
				special_version: null,
				organization_id: 1
			},
			{
				id: 4,
				email: 'piege@norvane.test',
				password: s.demoPassword,
				first_name: '<img src=x onerror="window.__pwned=1">',
				last_name: '<script>window.__pwned=1</script>',
				banned: false,
				disabled: false,
				special_version: null,
				organization_id: null
			},
			{
				id: 5,
				email: 'hugo.petit@norvane.test',
				password: s.demoPassword,
				first_name: 'Hugo',
				last_name: 'Petit',
				banned: false,
				disabled: false,
				special_version: null,
				organization_id: null
			}
		];
		this.teams = [
			{
				id: 10,
				identifier: 'equipe-produit',
				name: s.teamName,
				description: "L'équipe qui construit le produit",
				color: 'blue',
				logo: 'Rocket',
				owner_id: 2,
				created_at: '2026-01-05T09:00:00Z'
			},
			{
				id: 11,
				identifier: 'equipe-recherche',
				name: 'Équipe Recherche',
				description: 'Entretiens utilisateurs',
				color: 'emerald',
				logo: 'Lightbulb',
				owner_id: 1,
				created_at: '2026-01-12T09:00:00Z'
			},
			// Hostile text in every field a team page shows.
			{
				id: 12,
				identifier: 'equipe-piege',
				name: '<b>Piège</b><script>x</script>',
				description: '<img src=x onerror="window.__pwned=1"> description piégée',
				color: 'red',
				logo: '<svg onload=alert(1)>',
				owner_id: 4,
				created_at: '2026-01-20T09:00:00Z'
			}
		];
		this.memberships = [
			{ team_id: 10, user_id: 2, role: 'admin' },
			{ team_id: 10, user_id: 1, role: 'member' },
			{ team_id: 11, user_id: 1, role: 'admin' },
			{ team_id: 11, user_id: 2, role: 'member' },
			{ team_id: 12, user_id: 4, role: 'admin' },
			{ team_id: 12, user_id: 5, role: 'member' }
		];
		// status: "pending", "accepted", "refused" or "cancelled"; only pending ones can be answered.
		this.invitations = [
			{
				id: 30,
				team_id: 12,
				email: 'lea.bernard@norvane.test',
				invited_by: 4,
				status: 'pending',
				created_at: '2026-01-21T09:00:00Z'
			}
		];
		this.folders = [
			{
				id: 20,
				name: 'Clients',
				color: 'indigo',
				parent_id: null,
				team_id: null,
				user_id: 1,
				order: 'a0'
			},
			{
				id: 21,
				name: 'Réunions',
				color: 'slate',
				parent_id: null,
				team_id: 10,
				user_id: 2,
				order: 'a0'
			},
			{
				id: 22,
				name: 'Hebdo',
				color: 'emerald',
				parent_id: 21,
				team_id: 10,
				user_id: 2,
				order: 'a0'
			}
		];
		this.transcriptions = [
			transcription('demo-bienvenue', 'Bienvenue sur Norvane', 1, null, null, 'a0'),
			transcription('demo-client-atlas', 'Appel client Atlas', 1, null, 20, 'a0'),
			transcription('team-kickoff', 'Lancement du trimestre', 2, 10, null, 'a0'),
			transcription('team-hebdo-12', 'Point hebdo n°12', 2, 10, 22, 'a0'),
			...seededDocuments()
		];
		// Users' own tags (GET /tags): the demo account's, one of them hostile text.
		this.tags = seededTags().map((t) => ({ ...t, user_id: 1 }));
		this.feedback = [];
		// GET /processing_times: [audio minutes, processing seconds] of past jobs.
		this.processingTimes = [
			[10, 52],
			[30, 140],
			[60, 290]
		];
		// A seeded "processing" transcript finishes on its own this long after a reset.
		for (const t of this.transcriptions) {
			if (t.status === 'processing') t.complete_at = Date.now() + (s.processingMs ?? 90000);
		}
		this.organizations = [
			{
				id: 1,
				identifier: 'norvane-demo',
				name: 'Norvane Démo',
				owner_id: 1,
				seats_limit: 5,
				members: [
					{
						id: 1,
						first_name: 'Alex',
						last_name: 'Durand',
						email: s.demoEmail,
						role: 'admin'
					},
					{
						id: 3,
						first_name: 'Léa',
						last_name: 'Bernard',
						email: 'lea.bernard@norvane.test',
						role: 'member'
					}
				]
			}
		];
		this.specialVersions = [];
	}

	newId() {
		return this.nextId++;
	}

	issueToken(userId) {
		const token = randomBytes(24).toString('base64url');
		this.tokens.set(token, userId);
		return token;
	}

	userForToken(token) {
		if (!token || !this.tokens.has(token)) return null;
		return this.users.find((u) => u.id === this.tokens.get(token)) ?? null;
	}

	userByEmail(email) {
		const wanted = String(email ?? '')
			.trim()
			.toLowerCase();
		return this.users.find((u) => u.email.toLowerCase() === wanted) ?? null;
	}

	roleIn(teamId, userId) {
		return this.memberships.find((m) => m.team_id === teamId && m.user_id === userId)?.role ?? null;
	}

	teamsOf(userId) {
		return this.teams.filter((t) => this.roleIn(t.id, userId) !== null);
	}

	teamByIdentifier(identifier) {
		return (
			this.teams.find((t) => t.identifier === identifier || String(t.id) === identifier) ?? null
		);
	}

	/** Users who see changes made in a team, or only the owner for personal items. */
	audience(teamId, userId) {
		if (teamId === null || teamId === undefined) return [userId];
		return this.memberships.filter((m) => m.team_id === teamId).map((m) => m.user_id);
	}

	/** A folder tree with sub-folders in "children" and previews in "transcriptions". */
	folderTree(filter, withTranscriptions = true) {
		// Grouped once: a library of thousands of transcripts in hundreds of
		// folders is answered in one pass, not one per folder.
		const group = (items, keyOf) => {
			const groups = new Map();
			for (const item of items) {
				const key = keyOf(item);
				const list = groups.get(key);
				if (list) list.push(item);
				else groups.set(key, [item]);
			}
			return groups;
		};
		const byParent = group(this.folders.filter(filter), (f) => f.parent_id ?? null);
		const byFolder = withTranscriptions ? group(this.transcriptions, (t) => t.folder_id) : null;
		const build = (parentId) =>
			(byParent.get(parentId) ?? []).sort(byOrder).map((f) => ({
				...publicFolder(f),
				children: build(f.id),
				...(byFolder
					? { transcriptions: (byFolder.get(f.id) ?? []).sort(byOrder).map(preview) }
					: {})
			}));
		return build(null);
	}
}

/**
 * A transcript record. Its body ("content") is made from a named fixture of
 * lib/transcriptFixtures.mjs the first time it is read (see contentOf).
 */
export function transcription(identifier, title, userId, teamId, folderId, order) {
	return {
		identifier,
		title,
		user_id: userId,
		team_id: teamId,
		folder_id: folderId,
		order,
		tags: [],
		status: 'completed',
		duration: 240,
		created_at: '2026-02-10T10:00:00Z',
		context: '',
		editable: false,
		shared: false,
		share_parameters: { show_tags: true, show_pinned_chats: false },
		audio_link: null,
		fixture: 'default'
	};
}

/** The record as the previews list carries it: without its body. */
export function preview(t) {
	const { content: _content, fixture: _fixture, complete_at: _at, ...rest } = t;
	void _content;
	void _fixture;
	void _at;
	return { ...rest, preview: previewOf(t) };
}

export function publicFolder(f) {
	const { user_id: _owner, ...rest } = f;
	void _owner;
	return rest;
}

export function publicUser(u) {
	const { password: _password, ...rest } = u;
	void _password;
	return rest;
}

export function byOrder(a, b) {
	const x = a.order ?? null;
	const y = b.order ?? null;
	if (x === y) return 0;
	if (x === null) return 1;
	if (y === null) return -1;
	return x < y ? -1 : 1;
}
