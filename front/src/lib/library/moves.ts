// What a drop (or "Déplacer vers…") does with one node: nothing, a refusal,
// a reorder, a plain move, or a copy/transfer question when a transcript
// changes between the personal space and a team.
import { isSelfOrDescendant, teamRootOf, type TreeIndex } from './treeIndex';
import { isFile, isTeamRoot, type FileNode, type ServiceId, type TreeNode } from './types';

export const FOLDER_SPACE_ERROR =
	"Le déplacement de dossiers entre espaces personnel et équipe n'est pas pris en charge";
export const FOLDER_INTO_ITSELF_ERROR =
	'Un dossier ne peut pas être déplacé dans lui-même ou dans un de ses sous-dossiers';
export const COPY_PERMISSION_ERROR =
	"Vous n'avez pas les permissions pour copier cette transcription en dehors de l'équipe";

export type MovePlan =
	| { kind: 'none' }
	| { kind: 'refuse'; message: string }
	| { kind: 'reorder'; node: TreeNode; key: string }
	| { kind: 'move'; node: TreeNode; destination: TreeNode | null; key: string }
	| {
			kind: 'copyOrTransfer';
			node: FileNode;
			destination: TreeNode | null;
			key: string;
			/** The destination team's name; null for the personal space. */
			teamName: string | null;
	  }
	| { kind: 'copyToPersonal'; node: FileNode; destination: TreeNode | null; key: string };

/** The team a destination belongs to; null for the personal space. */
export function teamOf(node: TreeNode | null): ServiceId | null {
	if (!node) return null;
	return node.metadata.teamId ?? null;
}

const sameTeam = (a: ServiceId | null, b: ServiceId | null) =>
	a === null || b === null ? a === b : String(a) === String(b);

/** Whether a folder may land in `destinationId` (null: the personal top level). */
export function folderMayEnter(
	index: TreeIndex,
	folder: TreeNode,
	destinationId: string | null
): boolean {
	if (destinationId === null) return true;
	return !isSelfOrDescendant(index, destinationId, folder.id);
}

export function planMove(
	index: TreeIndex,
	node: TreeNode,
	destinationId: string | null,
	key: string
): MovePlan {
	if (isTeamRoot(node)) return { kind: 'none' };
	const destination = destinationId === null ? null : (index.byId.get(destinationId) ?? null);
	if (destinationId !== null && !destination) return { kind: 'none' };
	if (destination && destination.type !== 'folder') return { kind: 'none' };
	const fromTeam = teamOf(node);
	const toTeam = teamOf(destination);

	if (!isFile(node)) {
		if (!folderMayEnter(index, node, destinationId)) {
			return { kind: 'refuse', message: FOLDER_INTO_ITSELF_ERROR };
		}
		if (!sameTeam(fromTeam, toTeam)) return { kind: 'refuse', message: FOLDER_SPACE_ERROR };
	} else if (!sameTeam(fromTeam, toTeam)) {
		if (toTeam !== null) {
			return {
				kind: 'copyOrTransfer',
				node,
				destination,
				key,
				teamName: teamRootOf(index, toTeam)?.name ?? ''
			};
		}
		if (teamRootOf(index, fromTeam)?.metadata.isOwner) {
			return { kind: 'copyOrTransfer', node, destination, key, teamName: null };
		}
		if (node.metadata.editable) return { kind: 'copyToPersonal', node, destination, key };
		return { kind: 'refuse', message: COPY_PERMISSION_ERROR };
	}

	if (destinationId === node.parent) return { kind: 'reorder', node, key };
	return { kind: 'move', node, destination, key };
}
