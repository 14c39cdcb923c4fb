// In-memory data of the stand-in, seeded afresh by reset().
import { randomBytes } from 'node:crypto';

/** Seed settings; every value can be changed through the environment. */
export function seedSettings(env = process.env) {
	return {
		demoEmail: env.STANDIN_DEMO_EMAIL || 'demo@norvane.test',
		demoPassword: env.STANDIN_DEMO_PASSWORD || 'Norvane2026',
		ownerEmail: env.STANDIN_TEAM_OWNER_EMAIL || 'camille.martin@norvane.test',
		ownerPassword: env.STANDIN_TEAM_OWNER_PASSWORD || 'Norvane2026',
		teamName: env.STANDIN_TEAM_NAME || 'Équipe Produit'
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
				organization_id: 1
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
			}
		];
		this.teams = [
			{
				id: 10,
				identifier: 'equipe-produit',
				name: s.teamName,
				description: "L'équipe qui construit le produit",
				owner_id: 2,
				created_at: '2026-01-05T09:00:00Z'
			}
		];
		this.memberships = [
			{ team_id: 10, user_id: 2, role: 'admin' },
			{ team_id: 10, user_id: 1, role: 'member' }
		];
		this.invitations = [];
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
			transcription('team-hebdo-12', 'Point hebdo n°12', 2, 10, 22, 'a0')
		];
		this.organizations = [
			{
				id: 1,
				name: 'Norvane Démo',
				members: [
					{ id: 1, first_name: 'Alex', last_name: 'Durand', email: s.demoEmail, role: 'admin' }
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
		const folders = this.folders.filter(filter);
		const build = (parentId) =>
			folders
				.filter((f) => (f.parent_id ?? null) === parentId)
				.sort(byOrder)
				.map((f) => ({
					...publicFolder(f),
					children: build(f.id),
					...(withTranscriptions
						? {
								transcriptions: this.transcriptions
									.filter((t) => t.folder_id === f.id)
									.sort(byOrder)
									.map(preview)
							}
						: {})
				}));
		return build(null);
	}
}

export function transcription(identifier, title, userId, teamId, folderId, order) {
	return {
		identifier,
		title,
		user_id: userId,
		team_id: teamId,
		folder_id: folderId,
		order,
		tags: [],
		status: 'done',
		duration: 1800,
		created_at: '2026-02-10T10:00:00Z'
	};
}

export function preview(t) {
	return { ...t };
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
