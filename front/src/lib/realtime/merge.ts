// Merges the service's realtime messages into the previews tree.
import { previewsStore } from '$lib/stores/previews.svelte';
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { isContentSavePending } from '$lib/stores/contentSaves';
import { navigate } from '$lib/platform/navigation';
import {
	detachFolder,
	findFolder,
	findPreviewInFolders,
	removeFirstPreviewFromFolders,
	removePreviewFromFolders,
	sameId
} from '$lib/api/folderTree';
import type { Folder, TeamEntry, TranscriptionPreview } from '$lib/api/types';
import type { RealtimeMessage } from './websocketClient';

type Payload = Record<string, unknown>;

function isPayload(value: unknown): value is Payload {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function teamEntry(teamId: unknown): TeamEntry | undefined {
	if (teamId === null || teamId === undefined) return undefined;
	return previewsStore.teams.find((entry) => sameId(entry.team?.id, teamId as string));
}

function touchTeams(): void {
	previewsStore.teams = [...previewsStore.teams];
}

function applyUpdate(record: Payload, payload: Payload): void {
	Object.assign(record, payload);
	if ('tags' in payload)
		record.tags = Array.isArray(payload.tags) ? [...payload.tags] : payload.tags;
}

function removeFromTeam(entry: TeamEntry, identifier: string): void {
	entry.root_transcriptions = (entry.root_transcriptions ?? []).filter(
		(t) => t.identifier !== identifier
	);
	removePreviewFromFolders(entry.folders, identifier);
}

function insertIntoTeam(entry: TeamEntry, preview: TranscriptionPreview): void {
	const folderId = preview.folder_id;
	const folder =
		folderId === null || folderId === undefined || folderId === ''
			? null
			: findFolder(entry.folders, folderId);
	if (folder) {
		folder.transcriptions = [...(folder.transcriptions ?? []), preview];
	} else {
		entry.root_transcriptions = [...(entry.root_transcriptions ?? []), preview];
	}
}

function transcriptionCreated(payload: Payload): void {
	const preview = payload as unknown as TranscriptionPreview;
	const entry = teamEntry(payload.team_id);
	if (!entry) {
		previewsStore.transcriptions = [...previewsStore.transcriptions, preview];
		return;
	}
	removeFromTeam(entry, preview.identifier);
	insertIntoTeam(entry, preview);
	touchTeams();
}

function findInTeams(identifier: string): TranscriptionPreview | null {
	for (const entry of previewsStore.teams) {
		const inRoot = (entry.root_transcriptions ?? []).find((t) => t.identifier === identifier);
		if (inRoot) return inRoot;
		const inFolder = findPreviewInFolders(entry.folders, identifier);
		if (inFolder) return inFolder;
	}
	return null;
}

function transcriptionUpdated(payload: Payload): void {
	const identifier = String(payload.identifier ?? '');
	if (!identifier) return;

	const open = currentTranscriptionStore;
	if (open.id === identifier && isPayload(open.content)) {
		const content = { ...open.content };
		// A save from this page is on its way: the local content is newer.
		let update = payload;
		if ('content' in payload && isContentSavePending(identifier)) {
			update = { ...payload };
			delete update.content;
		}
		applyUpdate(content, update);
		open.content = content;
	}

	const match = findInTeams(identifier);
	if (match) applyUpdate(match as Payload, payload);

	const entry = teamEntry(payload.team_id);
	if (entry && 'folder_id' in payload) {
		// A move: re-insert the whole merged record, not only the changed fields.
		const record = (match ?? payload) as TranscriptionPreview;
		removeFromTeam(entry, identifier);
		insertIntoTeam(entry, record);
	} else if (!match && entry) {
		entry.root_transcriptions = [
			...(entry.root_transcriptions ?? []),
			payload as unknown as TranscriptionPreview
		];
	}
	touchTeams();
}

function transcriptionDeleted(payload: Payload): void {
	const identifier = String(payload.identifier ?? '');
	if (!identifier) return;
	if (window.location.pathname === '/t/' + identifier) {
		void navigate('/dashboard');
		return;
	}
	for (const entry of previewsStore.teams) {
		const roots = entry.root_transcriptions ?? [];
		const index = roots.findIndex((t) => t.identifier === identifier);
		if (index !== -1) {
			entry.root_transcriptions = roots.filter((_, i) => i !== index);
			break;
		}
		if (removeFirstPreviewFromFolders(entry.folders, identifier)) break;
	}
	touchTeams();
}

function folderCreated(payload: Payload): void {
	const entry = teamEntry(payload.team_id);
	if (!entry) return;
	const folder: Folder = {
		id: payload.id as string,
		name: payload.name as string,
		color: payload.color as string,
		parent_id: (payload.parent_id ?? null) as string | null,
		type: 'folder',
		children: []
	};
	entry.folders = entry.folders ?? [];
	const parentId = payload.parent_id;
	if (parentId !== null && parentId !== undefined) {
		const parent = findFolder(entry.folders, parentId as string);
		if (parent) {
			parent.children = [...(parent.children ?? []), folder];
			touchTeams();
			return;
		}
		console.log('Parent folder ' + parentId + ' not found, adding to root');
	}
	entry.folders = [...entry.folders, folder];
	touchTeams();
}

const FOLDER_FIELDS = ['name', 'color', 'parent_id', 'team_id', 'order'] as const;

function folderUpdated(payload: Payload): void {
	const id = payload.id as string;
	const entries =
		'team_id' in payload
			? previewsStore.teams.filter((e) => sameId(e.team?.id, payload.team_id as string))
			: previewsStore.teams;
	for (const entry of entries) {
		const folder = findFolder(entry.folders, id);
		if (!folder) continue;
		const oldParent = folder.parent_id ?? null;
		for (const field of FOLDER_FIELDS) {
			if (field in payload) (folder as Payload)[field] = payload[field];
		}
		const newParent = (payload.parent_id ?? null) as string | null;
		if ('parent_id' in payload && !sameOptionalId(newParent, oldParent)) {
			const moved = detachFolder(entry.folders, id) ?? folder;
			const parent = newParent === null ? null : findFolder(entry.folders, newParent);
			if (parent) {
				parent.children = [...(parent.children ?? []), moved];
			} else {
				if (newParent !== null) {
					console.log('New parent folder ' + newParent + ' not found, adding to root');
				}
				entry.folders = [...(entry.folders ?? []), moved];
			}
		}
		touchTeams();
		return;
	}
}

function sameOptionalId(a: string | null, b: unknown): boolean {
	if (a === null || b === null || b === undefined)
		return a === null && (b === null || b === undefined);
	return sameId(a, b as string);
}

function folderDeleted(payload: Payload): void {
	const entry = teamEntry(payload.team_id);
	if (!entry) return;
	if (detachFolder(entry.folders, payload.id as string)) touchTeams();
}

export function handleRealtimeMessage(message: RealtimeMessage): void {
	if (!message || !isPayload(message.payload)) return;
	const payload = message.payload;
	switch (message.type) {
		case 'TRANSCRIPTION_CREATED':
			return transcriptionCreated(payload);
		case 'TRANSCRIPTION_UPDATED':
			return transcriptionUpdated(payload);
		case 'TRANSCRIPTION_DELETED':
			return transcriptionDeleted(payload);
		case 'FOLDER_CREATED':
			return folderCreated(payload);
		case 'FOLDER_UPDATED':
			return folderUpdated(payload);
		case 'FOLDER_DELETED':
			return folderDeleted(payload);
	}
}
