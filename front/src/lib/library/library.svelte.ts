// State of the library tree: the tree built from the stores, expansion,
// selection, keyboard focus, the open menu and dialogs, and the actions the
// components call.
import { SvelteSet } from 'svelte/reactivity';
import { foldersStore } from '$lib/stores/folders.svelte';
import { previewsStore } from '$lib/stores/previews.svelte';
import { userStore } from '$lib/stores/user.svelte';
import { storeGetExpanded, storeSetExpanded } from './expandedStorage';
import { navigate, reloadPage } from '$lib/platform/navigation';
import { showToast } from '$lib/components/ui/toast';
import { countFiles, filterTree } from '$lib/search/filter';
import { buildTree, walk } from './build';
import { planDrop } from './drop';
import type { MovePlan } from './moves';
import {
	changeFolder,
	copyTranscript,
	createFolder,
	deleteFolder,
	deleteOneTranscript,
	deleteTranscripts,
	placeNode,
	transferTranscript
} from './operations';
import { RowCache, joinRows } from './rows';
import { indexTree } from './treeIndex';
import {
	isFile,
	isPlainFolder,
	isTeamRoot,
	type DropPosition,
	type FileNode,
	type FolderNode,
	type TreeNode
} from './types';

/** Matches up to which a search opens the folders leading to them. */
export const SEARCH_OPEN_LIMIT = 200;

export const FOLDER_COLORS = ['slate', 'blue', 'green', 'red', 'yellow', 'pink', 'gray'] as const;

export type DialogPlan = Extract<MovePlan, { kind: 'copyOrTransfer' | 'copyToPersonal' }>;

export interface MenuState {
	x: number;
	y: number;
	/** The row the menu is for; null for the tree's empty area. */
	nodeId: string | null;
}

export interface DeleteRequest {
	nodes: TreeNode[];
	message: string;
}

class LibraryState {
	/** Expanded node ids: outlive rebuilds of the tree and page changes. */
	expanded = new SvelteSet<string>();
	/** Selected transcript node ids. */
	selected = new SvelteSet<string>();
	focusedId = $state<string | null>(null);
	/** Identifier of the transcript being opened (a spinner covers the tree). */
	opening = $state<string | null>(null);
	renamingId = $state<string | null>(null);
	menu = $state<MenuState | null>(null);
	colorMenu = $state<MenuState | null>(null);
	/** The folder dialog: a root folder (parent null) or a sub-folder of a node. */
	folderDialog = $state<{ parentId: string | null } | null>(null);
	deleteRequest = $state<DeleteRequest | null>(null);
	deleting = $state(false);
	/** Copy or transfer questions waiting for an answer, first shown first. */
	questions = $state<DialogPlan[]>([]);
	answering = $state<'copy' | 'transfer' | null>(null);
	/** The nodes "Déplacer vers…" was chosen for. */
	moving = $state<TreeNode[] | null>(null);
	/** The nodes being dragged, with the label the pointer carries. */
	dragging = $state<{ ids: string[]; label: string } | null>(null);
	/** Where a drop would land now: a row and its zone, or the background (id null). */
	dropTarget = $state<{ id: string | null; position: DropPosition } | null>(null);

	tree = $derived(
		buildTree({
			folders: foldersStore.list,
			transcriptions: previewsStore.transcriptions,
			teams: previewsStore.teams,
			userId: userStore.data?.id
		})
	);
	index = $derived(indexTree(this.tree));
	private teamCache = new RowCache();
	private personalCache = new RowCache();
	/** The sidebar's search text; the tree drawn is narrowed to what matches it. */
	search = $state('');
	searching = $derived(this.search.trim() !== '');
	shown = $derived(filterTree(this.tree, this.search));
	// While a search finds a few transcripts, the folders leading to them are
	// drawn open; a broad one keeps the user's folding, so that one typed
	// letter never draws thousands of rows.
	openMatches = $derived(
		this.searching &&
			countFiles(this.shown.teams) + countFiles(this.shown.personal) <= SEARCH_OPEN_LIMIT
	);
	// Read once per list of rows, not once per row: each read of a reactive
	// value inside a derived is tracked, and an unfolded library has thousands.
	private openTest(): (id: string) => boolean {
		if (this.openMatches) return () => true;
		const open = new Set(this.expanded);
		return (id) => open.has(id);
	}
	teamRows = $derived(this.teamCache.rows(this.shown.teams, this.openTest()));
	personalRows = $derived(this.personalCache.rows(this.shown.personal, this.openTest()));
	/** Every row, teams first: what the keyboard moves through. */
	rows = $derived(joinRows(this.teamRows, this.personalRows));
	isEmpty = $derived(this.shown.teams.length === 0 && this.shown.personal.length === 0);

	constructor() {
		void storeGetExpanded().then((ids) => {
			for (const id of ids) this.expanded.add(id);
		});
	}

	node(id: string | null): TreeNode | null {
		return id === null ? null : (this.index.byId.get(id) ?? null);
	}

	setExpanded(id: string, open: boolean): void {
		if (open) this.expanded.add(id);
		else this.expanded.delete(id);
		storeSetExpanded(this.expanded);
	}

	toggle(node: TreeNode): void {
		if (node.type === 'folder') this.setExpanded(node.id, !this.expanded.has(node.id));
	}

	async open(node: FileNode): Promise<void> {
		this.selected.clear();
		this.selected.add(node.id);
		this.focusedId = node.id;
		this.opening = node.metadata.identifier;
		try {
			await navigate('/t/' + encodeURIComponent(node.metadata.identifier), {
				invalidateAll: true
			});
		} finally {
			this.opening = null;
		}
	}

	toggleSelection(node: FileNode): void {
		if (this.selected.has(node.id)) this.selected.delete(node.id);
		else this.selected.add(node.id);
	}

	/** Selected transcripts still in the tree, in tree order. */
	selection(): FileNode[] {
		const out: FileNode[] = [];
		for (const node of walk([...this.tree.teams, ...this.tree.personal])) {
			if (isFile(node) && this.selected.has(node.id)) out.push(node);
		}
		return out;
	}

	/** What a drag that starts on `node` carries: the whole selection when it is part of one. */
	dragged(node: TreeNode): TreeNode[] {
		if (isFile(node) && this.selected.has(node.id)) {
			const chosen = this.selection();
			if (chosen.length > 1) return chosen;
		}
		return [node];
	}

	// Menus

	openMenu(x: number, y: number, nodeId: string | null): void {
		this.colorMenu = null;
		this.menu = { x, y, nodeId };
		if (nodeId) this.focusedId = nodeId;
	}

	closeMenus(): void {
		this.menu = null;
		this.colorMenu = null;
	}

	// Folders

	openFolderDialog(parentId: string | null): void {
		this.closeMenus();
		this.folderDialog = { parentId };
	}

	async createFolder(name: string): Promise<void> {
		const parentId = this.folderDialog?.parentId ?? null;
		const parent = this.node(parentId);
		this.folderDialog = null;
		if (await createFolder(name.trim(), parent)) {
			if (parent) this.setExpanded(parent.id, true);
		}
	}

	startRename(node: TreeNode): void {
		this.closeMenus();
		if (isTeamRoot(node)) {
			showToast("Le nom de l'équipe se modifie depuis les paramètres de l'équipe", 'info');
			return;
		}
		if (isPlainFolder(node)) this.renamingId = node.id;
	}

	async commitRename(node: FolderNode, name: string): Promise<void> {
		this.renamingId = null;
		const trimmed = name.trim();
		if (!trimmed || trimmed === node.name) return;
		await changeFolder(node, 'name', trimmed);
	}

	async setColor(node: FolderNode, color: string): Promise<void> {
		this.closeMenus();
		if (color === node.metadata.color) return;
		await changeFolder(node, 'color', color);
	}

	// Deleting

	requestDelete(node: TreeNode): void {
		this.closeMenus();
		if (isTeamRoot(node)) return;
		const chosen = isFile(node) && this.selected.has(node.id) ? this.selection() : [];
		if (chosen.length > 1) {
			this.deleteRequest = {
				nodes: chosen,
				message: `Êtes-vous sûr de vouloir supprimer les ${chosen.length} transcriptions ?`
			};
		} else if (isFile(node)) {
			this.deleteRequest = {
				nodes: [node],
				message: `Êtes-vous sûr de vouloir supprimer "${node.name}" ?`
			};
		} else {
			this.deleteRequest = {
				nodes: [node],
				message: `Êtes-vous sûr de vouloir supprimer "${node.name}" et tout son contenu ?`
			};
		}
	}

	async confirmDelete(): Promise<void> {
		const request = this.deleteRequest;
		if (!request || this.deleting) return;
		this.deleting = true;
		let done = false;
		try {
			const [first] = request.nodes;
			if (request.nodes.length > 1) {
				done = await deleteTranscripts(request.nodes as FileNode[]);
				this.selected.clear();
			} else if (isFile(first)) {
				done = await deleteOneTranscript(first);
			} else if (isPlainFolder(first)) {
				done = await deleteFolder(first);
			}
		} finally {
			this.deleting = false;
		}
		if (!done) return;
		this.deleteRequest = null;
		if (window.location.pathname === '/dashboard') reloadPage();
		else void navigate('/dashboard');
	}

	// Drag and drop, and "Déplacer vers…"

	async drop(dragged: TreeNode[], target: TreeNode | null, position: DropPosition): Promise<void> {
		await this.run(planDrop(this.index, dragged, target, position));
	}

	openMoveTo(node: TreeNode): void {
		this.closeMenus();
		this.moving = this.dragged(node);
	}

	/** Moves the nodes into `destinationId` (null: the personal top level), as a drop would. */
	async moveTo(nodes: TreeNode[], destinationId: string | null): Promise<void> {
		this.moving = null;
		await this.drop(nodes, this.node(destinationId), 'into');
	}

	private async run(plans: MovePlan[]): Promise<void> {
		const refusals: string[] = [];
		const sent: Promise<boolean>[] = [];
		for (const plan of plans) {
			if (plan.kind === 'refuse') {
				if (!refusals.includes(plan.message)) refusals.push(plan.message);
			} else if (plan.kind === 'copyOrTransfer' || plan.kind === 'copyToPersonal') {
				this.questions = [...this.questions, plan];
			} else if (plan.kind === 'reorder' || plan.kind === 'move') {
				sent.push(
					placeNode(plan, (destination) => {
						if (destination) this.setExpanded(destination.id, true);
					})
				);
			}
		}
		for (const message of refusals) showToast(message, 'error');
		await Promise.all(sent);
	}

	get question(): DialogPlan | null {
		return this.questions[0] ?? null;
	}

	async answer(choice: 'copy' | 'transfer'): Promise<void> {
		const plan = this.question;
		if (!plan || this.answering) return;
		this.answering = choice;
		let opened: string | null = null;
		try {
			if (choice === 'copy') {
				opened = await copyTranscript(plan, userStore.data?.id ?? null);
			} else if (await transferTranscript(plan)) {
				opened = plan.node.metadata.identifier;
			}
			if (opened && plan.destination) this.setExpanded(plan.destination.id, true);
		} finally {
			await previewsStore.refresh({ keepOnFailure: true });
			this.answering = null;
			this.questions = this.questions.slice(1);
		}
		if (opened) void navigate('/t/' + encodeURIComponent(opened), { invalidateAll: true });
	}

	dismissQuestion(): void {
		if (this.answering) return;
		this.questions = this.questions.slice(1);
	}
}

export const library = new LibraryState();
