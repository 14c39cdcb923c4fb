// @vitest-environment node
/// <reference types="node" />
// The 3-hour fixture in both formats, read back by FFmpeg's subtitle demuxers.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { TranscriptionDocument } from '$lib/transcript/types';
import { buildCues } from './cues';
import { subtitleFile } from './writers';

const fixtures = resolve(__dirname, '../../../../tools/service-standin/lib/transcriptFixtures.mjs');

describe('the long transcript as subtitles', () => {
	it.each(['srt', 'vtt'] as const)(
		'%s parses with FFmpeg, one packet per cue, ending at the last sentence',
		async (format) => {
			const { fixture } = (await import(/* @vite-ignore */ fixtures)) as {
				fixture: (kind: string, seed: string) => { content: TranscriptionDocument['content'] };
			};
			const { content } = fixture('long', 'demo-seminaire-3h');
			const file = join(mkdtempSync(join(tmpdir(), 'subtitles-')), `long.${format}`);
			writeFileSync(file, subtitleFile(content, format, { names: true }));
			// Decoded, not only demuxed: the cue texts go through FFmpeg's subtitle decoder.
			execFileSync('ffmpeg', [
				'-v',
				'error',
				'-xerror',
				'-i',
				file,
				'-f',
				'srt',
				'-y',
				'/dev/null'
			]);
			const packets = execFileSync('ffprobe', [
				...['-v', 'error', '-select_streams', 's:0', '-show_entries'],
				...['packet=pts_time,duration_time', '-of', 'csv=p=0', file]
			])
				.toString()
				.trim()
				.split('\n');
			const cues = buildCues(content);
			expect(packets).toHaveLength(cues.length);
			const [start, duration] = packets.at(-1)!.split(',').map(Number);
			const lastSentenceEnd = Math.max(
				...content!.segments.flatMap((s) =>
					s.sentences.filter((x) => x.text.trim() !== '').map((x) => x.end)
				)
			);
			expect(start + duration).toBeCloseTo(lastSentenceEnd, 2);
			expect(lastSentenceEnd).toBeGreaterThan(3 * 3600 - 120);
		},
		120000
	);
});
