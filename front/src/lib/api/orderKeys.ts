// Fractional order keys for folders, transcripts and quick actions: base-62
// text keys that sort as plain strings.
import { generateKeyBetween, generateNKeysBetween } from 'fractional-indexing';

export function orderKeyBetween(
	a: string | null | undefined,
	b: string | null | undefined
): string {
	return generateKeyBetween(a ?? null, b ?? null);
}

export function orderKeysBetween(
	a: string | null | undefined,
	b: string | null | undefined,
	n: number
): string[] {
	return generateNKeysBetween(a ?? null, b ?? null, n);
}
