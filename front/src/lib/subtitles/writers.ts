// SubRip and WebVTT files from the cues of the open transcript.
import type { TranscriptionDocument } from '$lib/transcript/types';
import { breakLines, buildCues, type Cue } from './cues';
import { subtitleTime, type SubtitleFormat } from './time';

export interface SubtitleOptions {
	names: boolean;
}

// A cue's text must not end the cue early ("-->", a blank line) in either format.
const flat = (text: string) => text.replace(/\s+/g, ' ').replace(/-->/g, '->');

const escapeVtt = (text: string) =>
	text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function srtLines(cue: Cue, options: SubtitleOptions): string[] {
	return cue.parts.flatMap((part) => {
		const lines = breakLines(flat(part.text));
		if (options.names && part.turnStart && part.speaker !== '')
			lines[0] = `${flat(part.speaker)} : ${lines[0]}`;
		return lines;
	});
}

function vttLines(cue: Cue, options: SubtitleOptions): string[] {
	return cue.parts.flatMap((part) => {
		const lines = breakLines(flat(part.text)).map(escapeVtt);
		if (options.names && part.speaker !== '')
			lines[0] = `<v ${escapeVtt(flat(part.speaker))}>${lines[0]}`;
		return lines;
	});
}

export function toSrt(content: TranscriptionDocument['content'], options: SubtitleOptions): string {
	return buildCues(content)
		.map(
			(cue, i) =>
				`${i + 1}\n${subtitleTime(cue.start, 'srt')} --> ${subtitleTime(cue.end, 'srt')}\n` +
				`${srtLines(cue, options).join('\n')}\n`
		)
		.join('\n');
}

const EVENT_LABEL = { note: 'Note', flag: 'Repère' } as const;

/** Notes and flags travel as NOTE blocks placed before the cue they precede. */
export function toVtt(content: TranscriptionDocument['content'], options: SubtitleOptions): string {
	const events = [...(content?.events ?? [])]
		.filter((e) => e.type === 'note' || e.type === 'flag')
		.sort((a, b) => a.timestamp - b.timestamp);
	const blocks: string[] = [];
	let e = 0;
	const notesUntil = (time: number) => {
		for (; e < events.length && events[e].timestamp <= time; e++) {
			const event = events[e];
			const text = flat(event.content ?? '').trim();
			blocks.push(
				`NOTE ${EVENT_LABEL[event.type]} ${subtitleTime(event.timestamp, 'vtt')}${text ? ` : ${text}` : ''}`
			);
		}
	};
	for (const cue of buildCues(content)) {
		notesUntil(cue.start);
		blocks.push(
			`${subtitleTime(cue.start, 'vtt')} --> ${subtitleTime(cue.end, 'vtt')}\n` +
				vttLines(cue, options).join('\n')
		);
	}
	notesUntil(Infinity);
	return ['WEBVTT', ...blocks].join('\n\n') + '\n';
}

export function subtitleFile(
	content: TranscriptionDocument['content'],
	format: SubtitleFormat,
	options: SubtitleOptions
): string {
	return format === 'srt' ? toSrt(content, options) : toVtt(content, options);
}

/** The title as a file name on any system: no separators, reserved or control characters. */
export function subtitleFileName(title: string, format: SubtitleFormat): string {
	const safe = title
		// eslint-disable-next-line no-control-regex
		.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, ' ')
		.replace(/\s+/g, ' ')
		.trim()
		.replace(/[. ]+$/, '')
		.slice(0, 120)
		.trim();
	return `${safe || 'transcription'}.${format}`;
}
