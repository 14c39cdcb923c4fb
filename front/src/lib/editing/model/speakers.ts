// Speaker names and colours: the metadata kept in step with the turns, the
// options offered on a chip, renaming everywhere and reassigning one turn.
import {
	SPEAKER_PALETTE,
	UNKNOWN_SPEAKER_NAME,
	type TranscriptMetadatas
} from '$lib/transcript/types';
import {
	replaceSegments,
	segmentPosition,
	UNKNOWN_SPEAKER_ID,
	type TranscriptContent
} from './content';

export interface SpeakerOption {
	id: number;
	name: string;
}

const metadataOf = (content: TranscriptContent): TranscriptMetadatas =>
	content.metadatas ?? { speaker_names: {}, speaker_colors: {}, number_speakers: 0, duration: 0 };

/** Names and colours for exactly the speakers the turns use. */
export function normalizeMetadata(content: TranscriptContent): TranscriptContent {
	const metadatas = metadataOf(content);
	const names = metadatas.speaker_names ?? {};
	const colors = metadatas.speaker_colors ?? {};
	const used = new Set(content.segments.map((segment) => segment.speaker_id));
	const speaker_names: Record<string, string> = {};
	const speaker_colors: Record<string, string> = {};
	for (const id of used) {
		const key = String(id);
		speaker_names[key] =
			names[key] ?? (id === UNKNOWN_SPEAKER_ID ? UNKNOWN_SPEAKER_NAME : `Speaker ${id + 1}`);
		speaker_colors[key] = colors[key] ?? colors[String(UNKNOWN_SPEAKER_ID)] ?? 'gray';
	}
	const same =
		metadatas.number_speakers === used.size &&
		sameEntries(names, speaker_names) &&
		sameEntries(colors, speaker_colors);
	if (same && content.metadatas) return content;
	return {
		...content,
		metadatas: { ...metadatas, speaker_names, speaker_colors, number_speakers: used.size }
	};
}

function sameEntries(a: Record<string, string>, b: Record<string, string>): boolean {
	const keys = Object.keys(a);
	return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

export function speakerOptions(content: TranscriptContent): SpeakerOption[] {
	return Object.entries(metadataOf(content).speaker_names ?? {})
		.filter(([id]) => Number(id) !== UNKNOWN_SPEAKER_ID)
		.map(([id, name]) => ({ id: Number(id), name }));
}

export const speakerName = (content: TranscriptContent, id: number): string =>
	metadataOf(content).speaker_names?.[String(id)] ?? '';

/** The first speaker (in the metadata's order) called `name`. */
export function speakerNamed(content: TranscriptContent, name: string): number | null {
	const found = Object.entries(metadataOf(content).speaker_names ?? {}).find(
		([, value]) => value === name
	);
	return found ? Number(found[0]) : null;
}

function withSpeaker(content: TranscriptContent, id: number, name: string, color?: string) {
	const metadatas = metadataOf(content);
	return {
		...content,
		metadatas: {
			...metadatas,
			speaker_names: { ...metadatas.speaker_names, [String(id)]: name },
			speaker_colors: color
				? { ...metadatas.speaker_colors, [String(id)]: color }
				: metadatas.speaker_colors
		}
	};
}

function reassignWhere(
	content: TranscriptContent,
	matches: (index: number) => boolean,
	id: number
): TranscriptContent {
	let changed = false;
	const segments = content.segments.map((segment, index) => {
		if (!matches(index) || segment.speaker_id === id) return segment;
		changed = true;
		return { ...segment, speaker_id: id };
	});
	return changed ? replaceSegments(content, segments) : content;
}

/** "Partout": speaker `speakerId` merges into the one already called `name`, or takes that name. */
export function renameEverywhere(
	content: TranscriptContent,
	speakerId: number,
	name: string
): TranscriptContent {
	const existing = speakerNamed(content, name);
	if (existing === null) return withSpeaker(content, speakerId, name);
	const segments = content.segments;
	return reassignWhere(content, (i) => segments[i].speaker_id === speakerId, existing);
}

/** The id a new speaker gets: one past the largest known id other than the unknown speaker. */
export function newSpeakerId(content: TranscriptContent): number {
	let largest = -1;
	for (const key of Object.keys(metadataOf(content).speaker_names ?? {})) {
		const id = Number(key);
		if (Number.isInteger(id) && id !== UNKNOWN_SPEAKER_ID) largest = Math.max(largest, id);
	}
	for (const segment of content.segments)
		if (segment.speaker_id !== UNKNOWN_SPEAKER_ID) largest = Math.max(largest, segment.speaker_id);
	const id = largest + 1;
	return id === UNKNOWN_SPEAKER_ID ? id + 1 : id;
}

/** "Cette occurrence": only this turn takes the speaker called `name`, made when missing. */
export function assignTurn(
	content: TranscriptContent,
	segmentId: number,
	name: string
): TranscriptContent {
	const position = segmentPosition(content, segmentId);
	if (position === -1) return content;
	let id = speakerNamed(content, name);
	let next = content;
	if (id === null) {
		id = newSpeakerId(content);
		next = withSpeaker(content, id, name, SPEAKER_PALETTE[id % SPEAKER_PALETTE.length]);
	}
	return reassignWhere(next, (i) => i === position, id);
}
