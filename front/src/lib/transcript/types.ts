// The transcript record as the service returns it; only the fields the front
// end reads or writes are named, the rest pass through.
export type TranscriptStatus = 'processing' | 'completed' | 'failed';

export interface TranscriptWord {
	word: string;
	start: number;
	probability: number;
	corrected_by_llm: boolean;
}

export interface TranscriptSentence {
	start: number;
	end: number;
	/** Exactly "\n" is a line break. */
	text: string;
	/** Null for sentences made by editing. */
	words: TranscriptWord[] | null;
}

export interface TranscriptSegment {
	id: number;
	start: number;
	end: number;
	/** 999 is the unknown speaker. */
	speaker_id: number;
	sentences: TranscriptSentence[];
}

export interface TranscriptMetadatas {
	speaker_names: Record<string, string>;
	speaker_colors: Record<string, string>;
	number_speakers: number;
	duration: number;
	detected_language?: string;
}

/** A note or flag placed on the time line. */
export interface TranscriptionEvent {
	type: 'note' | 'flag';
	timestamp: number;
	content: string | null;
	created_at: string;
}

export interface TranscriptTag {
	identifier: string;
	tag: string;
	color: string;
}

export interface TranscriptionDocument {
	identifier: string;
	team_id: number | string | null;
	status: TranscriptStatus | string;
	created_at: string;
	audio_link: string | null;
	editable?: boolean;
	shared?: boolean;
	share_parameters?: { show_tags?: boolean; show_pinned_chats?: boolean };
	tags?: TranscriptTag[];
	preview?: string;
	infos: {
		title: string;
		context?: string;
		duration?: { minutes?: number; formated?: string };
	};
	content: {
		segments: TranscriptSegment[];
		metadatas?: TranscriptMetadatas;
		events?: TranscriptionEvent[];
	} | null;
	[key: string]: unknown;
}

/** Speaker colour names; "gray" is used for anything else. */
export const SPEAKER_PALETTE = [
	'blue',
	'green',
	'orange',
	'yellow',
	'red',
	'violet',
	'rose',
	'pink',
	'teal',
	'fuchsia',
	'amber',
	'lime',
	'sky'
] as const;

export const UNKNOWN_SPEAKER_NAME = 'Intervenant inconnu';
