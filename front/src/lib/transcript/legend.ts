// The speakers listed in the header.
import { UNKNOWN_SPEAKER_NAME, type TranscriptionDocument } from './types';

export interface LegendEntry {
	id: number;
	name: string;
	color: string;
}

/** Speakers in order of first appearance; unnamed and unknown speakers are left out. */
export function speakerLegend(content: TranscriptionDocument['content']): LegendEntry[] {
	if (!content) return [];
	const names = content.metadatas?.speaker_names ?? {};
	const colors = content.metadatas?.speaker_colors ?? {};
	const seen = new Set<number>();
	const legend: LegendEntry[] = [];
	for (const segment of content.segments ?? []) {
		if (seen.has(segment.speaker_id)) continue;
		seen.add(segment.speaker_id);
		const name = names[String(segment.speaker_id)];
		if (!name || name === UNKNOWN_SPEAKER_NAME) continue;
		legend.push({
			id: segment.speaker_id,
			name,
			color: speakerColor(colors[String(segment.speaker_id)])
		});
	}
	return legend;
}

export function speakerCountLabel(count: number): string {
	return count === 1 ? '1 intervenant' : `${count} intervenants`;
}

const PALETTE = new Set([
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
]);

/** A palette colour name, "gray" for anything else (so it can name a CSS class). */
export function speakerColor(name: string | undefined): string {
	return name && PALETTE.has(name) ? name : 'gray';
}
