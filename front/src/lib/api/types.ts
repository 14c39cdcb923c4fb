// Records as the Norvane service sends them; only the fields the front end
// relies on are named, the rest pass through.

export interface User {
	id: number | string;
	email: string;
	banned?: boolean;
	disabled?: boolean;
	special_version?: string | null;
	[key: string]: unknown;
}

export interface Subscription {
	remaining_live_transcription_seconds_today?: number;
	[key: string]: unknown;
}

export interface SpecialVersion {
	name: string;
	label: string;
	icon: string;
}

export interface TranscriptionPreview {
	identifier: string;
	team_id?: number | string | null;
	folder_id?: number | string | null;
	order?: string | null;
	tags?: unknown[];
	[key: string]: unknown;
}

export interface Folder {
	id: number | string;
	name: string;
	color?: string;
	parent_id?: number | string | null;
	team_id?: number | string | null;
	order?: string | null;
	type?: string;
	children?: Folder[];
	transcriptions?: TranscriptionPreview[];
	[key: string]: unknown;
}

export interface Team {
	id: number | string;
	identifier: string;
	name: string;
	owner_id?: number | string;
	description?: string | null;
	color?: string;
	logo?: string;
	created_at?: string;
	folders?: Folder[];
	members?: TeamMember[];
	invitations?: Invitation[];
	[key: string]: unknown;
}

export interface TeamEntry {
	team: Team;
	folders: Folder[];
	root_transcriptions: TranscriptionPreview[];
	[key: string]: unknown;
}

export interface TeamMember {
	id: number | string;
	first_name?: string;
	last_name?: string;
	email?: string;
	role?: string;
	[key: string]: unknown;
}

export interface Invitation {
	id: number | string;
	email?: string;
	first_name?: string;
	last_name?: string;
	[key: string]: unknown;
}

export interface Organization {
	id: number | string;
	identifier?: string;
	name: string;
	owner_id?: number | string;
	seats_limit?: number;
	[key: string]: unknown;
}

export interface OrganizationMember {
	id: number | string;
	first_name?: string;
	last_name?: string;
	email?: string;
	role?: string;
	[key: string]: unknown;
}

export interface PreviewsAnswer {
	root_transcriptions?: TranscriptionPreview[];
	folders?: Folder[];
	teams?: TeamEntry[];
}
