// The editing state of the open transcript: applies each change to the
// document, keeps the undo stack and saves the content.
import { asWholeValue, currentTranscriptionStore } from '$lib/stores/currentTranscription.svelte';
import { trackEvent } from '$lib/api/tracking';
import type { PlaybackState } from '$lib/transcript/playback.svelte';
import type { TranscriptionDocument, TranscriptionEvent } from '$lib/transcript/types';
import type { SentenceRef, TranscriptContent } from './model/content';
import { deleteEvent, insertEvent, newEvent, updateEventContent } from './model/events';
import { editSentence } from './model/sentences';
import {
	assignTurn,
	normalizeMetadata,
	renameEverywhere,
	speakerName,
	speakerNamed,
	speakerOptions
} from './model/speakers';
import {
	deleteSegment,
	insertSegment,
	mergeSegments,
	moveSentence,
	splitTurn
} from './model/turns';
import { UndoStack } from './model/undo';
import { saveContent } from './requests';
import { SaveQueue } from './saveQueue';
import { UNKNOWN_SPEAKER_NAME } from '$lib/transcript/types';

export interface PendingRename {
	segmentId: number;
	speakerId: number;
	oldName: string;
	newName: string;
}

export const contentSaves = new SaveQueue<TranscriptContent>(saveContent);

export function parseSentenceId(id: string | null): SentenceRef | null {
	const match = /^(-?\d+)-(\d+)$/.exec(id ?? '');
	return match ? { segmentId: Number(match[1]), index: Number(match[2]) } : null;
}

export class TranscriptEditing {
	readonly undo = new UndoStack();
	/** "{segment id}-{sentence index}" of the selected sentence. */
	selected = $state<string | null>(null);
	/** The sentence whose text dialog is open. */
	editingSentence = $state<SentenceRef | null>(null);
	editingEvent = $state<{ index: number; draft: string } | null>(null);
	pendingRename = $state<PendingRename | null>(null);
	/** Bumped after undo so the controls showing the stack size update. */
	undoSize = $state(0);

	constructor(private readonly playback: PlaybackState) {}

	get document(): TranscriptionDocument | null {
		return currentTranscriptionStore.content as TranscriptionDocument | null;
	}

	get content(): TranscriptContent | null {
		return this.document?.content ?? null;
	}

	get speakerOptions() {
		const content = this.content;
		return content ? speakerOptions(content) : [];
	}

	/** Pushes a snapshot, applies the change and saves, as every edit does. */
	change(operation: (content: TranscriptContent) => TranscriptContent): void {
		const content = this.content;
		if (!content) return;
		this.undo.push(content);
		this.undoSize = this.undo.size;
		this.#store(operation(content));
	}

	#store(content: TranscriptContent): void {
		const document = this.document;
		if (!document) return;
		const normalized = asWholeValue(normalizeMetadata(content));
		document.content = normalized;
		this.playback.visualizationKey++;
		void contentSaves.save(document.identifier, normalized);
		trackEvent('Updated transcription text', { transcriptionId: document.identifier });
	}

	save(): void {
		const content = this.content;
		if (content) this.#store(content);
	}

	undoLast(): void {
		const previous = this.undo.pop();
		this.undoSize = this.undo.size;
		const content = previous ?? this.content;
		if (content) this.#store(content);
	}

	editSelected(text: string): void {
		const at = this.editingSentence;
		this.editingSentence = null;
		if (at) this.change((content) => editSentence(content, at, text));
	}

	splitSelected(): void {
		const at = parseSentenceId(this.selected);
		if (!at) return;
		this.selected = null;
		this.change((content) => splitTurn(content, at));
	}

	moveSelected(direction: 'up' | 'down'): void {
		const at = parseSentenceId(this.selected);
		if (!at) return;
		this.change((content) => {
			const moved = moveSentence(content, at, direction);
			if (moved.selection) this.selected = `${moved.selection.segmentId}-${moved.selection.index}`;
			return moved.content;
		});
	}

	merge(earlierId: number, laterId: number): void {
		this.selected = null;
		this.change((content) => mergeSegments(content, earlierId, laterId));
	}

	removeSegment(segmentId: number): void {
		this.change((content) => deleteSegment(content, segmentId));
	}

	addSegment(position: number): void {
		this.selected = null;
		this.change((content) => insertSegment(content, position));
	}

	addEvent(type: TranscriptionEvent['type'], position: number): void {
		const event = newEvent(type, position);
		this.change((content) => {
			const inserted = insertEvent(content, event);
			this.editingEvent = { index: inserted.index, draft: event.content ?? '' };
			return inserted.content;
		});
	}

	saveEvent(): void {
		const editing = this.editingEvent;
		this.editingEvent = null;
		if (editing)
			this.change((content) => updateEventContent(content, editing.index, editing.draft));
	}

	removeEvent(index: number): void {
		const editing = this.editingEvent;
		this.change((content) => deleteEvent(content, index));
		const count = this.content?.events?.length ?? 0;
		if (editing && (editing.index === index || editing.index >= count)) this.editingEvent = null;
	}

	/** A name typed or chosen on a turn's chip. */
	applySpeakerName(segmentId: number, name: string): void {
		const content = this.content;
		const document = this.document;
		const segment = content?.segments.find((s) => s.id === segmentId);
		if (!content || !document || !segment) return;
		this.undo.push(content);
		this.undoSize = this.undo.size;
		const current = speakerName(content, segment.speaker_id);
		if (name === current) {
			this.save();
			return;
		}
		trackEvent('Updated speaker name', {
			transcriptionId: document.identifier,
			oldName: current,
			newName: name
		});
		if (current === UNKNOWN_SPEAKER_NAME) {
			this.#store(assignTurn(content, segmentId, name));
			return;
		}
		this.pendingRename = {
			segmentId,
			speakerId: segment.speaker_id,
			oldName: current,
			newName: name
		};
	}

	/** The colour a rename would show for the new name: its bearer's, else the old one. */
	renameColors(rename: PendingRename): { old: string; new: string } {
		const colors = this.content?.metadatas?.speaker_colors ?? {};
		const old = colors[String(rename.speakerId)] ?? 'gray';
		const bearer = this.content ? speakerNamed(this.content, rename.newName) : null;
		return { old, new: bearer === null ? old : (colors[String(bearer)] ?? old) };
	}

	confirmRename(scope: 'everywhere' | 'here' | 'cancel'): void {
		const rename = this.pendingRename;
		this.pendingRename = null;
		const content = this.content;
		if (!rename || !content || scope === 'cancel') return;
		this.#store(
			scope === 'everywhere'
				? renameEverywhere(content, rename.speakerId, rename.newName)
				: assignTurn(content, rename.segmentId, rename.newName)
		);
	}
}
