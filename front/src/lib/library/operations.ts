// The service side of every library action: requests through the stores,
// the change applied to the stores' records, and the messages shown.
import { foldersStore } from '$lib/stores/folders.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { showToast } from '$lib/components/ui/toast';
import { trackEvent } from '$lib/api/tracking';
import type { Folder } from '$lib/api/types';
import type { MovePlan } from './moves';
import { teamOf } from './moves';
import { deleteTranscription } from './requests';
import { placeFolder, placeTranscript, updateFolderFields, type Place } from './storeEdits';
import { isFile, type FileNode, type FolderNode, type ServiceId, type TreeNode } from './types';

// Failed requests are reported by the request helper with the service's
// message (or the request's default text); the operations below add only
// their own texts.

/** Reload after a failed change: the tree shows what the service holds, or stays as it was. */
export const reloadAfterFailure = () => previewsStore.refresh({ keepOnFailure: true });

const folderIdOf = (node: TreeNode | null): ServiceId | null =>
	node && node.type === 'folder' && !node.metadata.isTeamRoot ? node.metadata.folderId : null;

function placeOfFile(node: FileNode): Place {
	return { teamId: node.metadata.teamId, folderId: node.metadata.folderId };
}

function placeIn(destination: TreeNode | null): Place {
	return { teamId: teamOf(destination), folderId: folderIdOf(destination) };
}

/** Puts the node at its planned place in the stores; returns how to undo it. */
function applyPlacement(
	node: TreeNode,
	destination: TreeNode | null,
	key: string,
	reorder: boolean
): () => void {
	const oldKey = node.order;
	if (isFile(node)) {
		const from = placeOfFile(node);
		const to = reorder ? from : placeIn(destination);
		const identifier = node.metadata.identifier;
		placeTranscript(identifier, from, to, key);
		return () => placeTranscript(identifier, to, from, oldKey);
	}
	const { folderId, teamId, parentFolderId } = (node as FolderNode).metadata;
	placeFolder(folderId, teamId, reorder ? parentFolderId : folderIdOf(destination), key);
	return () => placeFolder(folderId, teamId, parentFolderId, oldKey);
}

function sendPlacement(
	node: TreeNode,
	destination: TreeNode | null,
	key: string,
	reorder: boolean
) {
	if (isFile(node)) {
		const to = reorder ? placeOfFile(node) : placeIn(destination);
		return foldersStore.updateTranscriptionLocation(
			node.metadata.identifier,
			to.folderId,
			key,
			to.teamId
		);
	}
	const folder = node as FolderNode;
	const teamId = folder.metadata.teamId;
	const changes: Partial<Folder> = reorder
		? { order: key }
		: { parent_id: folderIdOf(destination), order: key, team_id: teamId };
	if (reorder && teamId !== null) changes.team_id = teamId;
	return foldersStore.updateFolder(folder.metadata.folderId, changes);
}

/**
 * A reorder or plain move: shown at once, then sent; a refusal puts the item
 * back and reloads the tree. Answers whether the service took it.
 */
export async function placeNode(
	plan: Extract<MovePlan, { kind: 'reorder' | 'move' }>,
	onMoved: (destination: TreeNode | null) => void
): Promise<boolean> {
	const reorder = plan.kind === 'reorder';
	const destination = reorder ? null : plan.destination;
	const undo = applyPlacement(plan.node, destination, plan.key, reorder);
	if (!reorder) onMoved(destination);
	try {
		await sendPlacement(plan.node, destination, plan.key, reorder);
		showToast(reorder ? 'Ordre mis à jour avec succès' : 'Élément déplacé avec succès', 'success');
		return true;
	} catch {
		undo();
		if (reorder) showToast('Erreur lors de la réorganisation', 'error');
		void reloadAfterFailure();
		return false;
	}
}

export interface CopyTarget {
	node: FileNode;
	destination: TreeNode | null;
	key: string;
}

/** Copies the transcript; answers the new identifier, or null on failure. */
export async function copyTranscript(
	{ node, destination, key }: CopyTarget,
	userId: ServiceId | null
): Promise<string | null> {
	const teamId = teamOf(destination);
	try {
		const answer = (await currentTranscriptionStore.copy(
			node.metadata.identifier,
			teamId,
			teamId === null ? userId : null,
			folderIdOf(destination),
			key
		)) as { transcription_identifier?: string; message?: string } | null;
		if (answer?.message) showToast(answer.message, 'success');
		return answer?.transcription_identifier ?? null;
	} catch {
		return null;
	}
}

/** Moves the transcript to another space; answers whether it was done. */
export async function transferTranscript({ node, destination, key }: CopyTarget): Promise<boolean> {
	const to = placeIn(destination);
	try {
		await foldersStore.updateTranscriptionLocation(
			node.metadata.identifier,
			to.folderId,
			key,
			to.teamId
		);
	} catch {
		return false;
	}
	placeTranscript(node.metadata.identifier, placeOfFile(node), to, key);
	showToast('Transcription transférée avec succès', 'success');
	return true;
}

export async function createFolder(name: string, parent: TreeNode | null): Promise<boolean> {
	try {
		await foldersStore.createFolder(
			name,
			'blue',
			folderIdOf(parent),
			teamOf(parent),
			previewsStore.teams
		);
		await previewsStore.refresh();
	} catch {
		showToast('Erreur lors de la création', 'error');
		return false;
	}
	trackEvent('Created folder from sidebar', { name });
	showToast('Dossier créé avec succès', 'success');
	return true;
}

/** Renames or recolours a folder at once; the old value comes back on failure. */
export async function changeFolder(
	node: FolderNode,
	field: 'name' | 'color',
	value: string
): Promise<boolean> {
	const { folderId, teamId } = node.metadata;
	const old = field === 'name' ? node.name : node.metadata.color;
	updateFolderFields(folderId, teamId, { [field]: value });
	const changes: Partial<Folder> = { [field]: value };
	if (teamId !== null) changes.team_id = teamId;
	try {
		const answer = await foldersStore.updateFolder(folderId, changes);
		if (answer && typeof answer === 'object') {
			const { children: _c, transcriptions: _t, ...fields } = answer as Folder;
			void _c;
			void _t;
			updateFolderFields(folderId, teamId, fields);
		}
		showToast(
			field === 'name' ? 'Dossier renommé avec succès' : 'Couleur du dossier mise à jour',
			'success'
		);
		return true;
	} catch {
		updateFolderFields(folderId, teamId, { [field]: old });
		showToast(
			field === 'name'
				? 'Erreur lors du renommage du dossier'
				: 'Erreur lors de la mise à jour de la couleur',
			'error'
		);
		return false;
	}
}

export async function deleteFolder(node: FolderNode): Promise<boolean> {
	try {
		await foldersStore.deleteFolder(node.metadata.folderId);
	} catch {
		return false;
	}
	await previewsStore.refresh({ keepOnFailure: true });
	showToast('Dossier supprimé avec succès', 'success');
	return true;
}

export async function deleteOneTranscript(node: FileNode): Promise<boolean> {
	try {
		await deleteTranscription(node.metadata.identifier);
	} catch {
		return false;
	}
	showToast('Transcription supprimée avec succès', 'success');
	return true;
}

/** Deletes every selected transcript at once and reports the counts. */
export async function deleteTranscripts(nodes: FileNode[]): Promise<boolean> {
	const results = await Promise.allSettled(
		nodes.map((n) => deleteTranscription(n.metadata.identifier, { suppressErrorMessage: true }))
	);
	const done = results.filter((r) => r.status === 'fulfilled').length;
	const failed = results.length - done;
	if (done > 0) {
		showToast(
			done > 1
				? `${done} transcriptions supprimées avec succès`
				: `${done} transcription supprimée avec succès`,
			'success'
		);
	}
	if (failed > 0) {
		showToast(
			failed > 1 ? `${failed} suppressions ont échoué` : `${failed} suppression a échoué`,
			'error'
		);
	}
	await previewsStore.refresh({ keepOnFailure: true });
	return done > 0;
}
