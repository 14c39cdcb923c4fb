// How the benchmarks print their figures: one line per measure, in ms.

export function summary(values: number[]): {
	median: number;
	p95: number;
	min: number;
	max: number;
} {
	const sorted = [...values].sort((a, b) => a - b);
	const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
	return { median: at(0.5), p95: at(0.95), min: sorted[0], max: sorted[sorted.length - 1] };
}

const ms = (value: number) => value.toFixed(value < 10 ? 2 : 0);

/** Prints "bench <where> <what>: median … ms (p95 …, min …, max …, n = …) goal ≤ …". */
export function report(where: string, what: string, values: number[], goalMs?: number): void {
	if (values.length === 0) {
		console.log(`bench ${where} ${what}: no measure`);
		return;
	}
	const s = summary(values);
	const goal =
		goalMs === undefined ? '' : ` goal ≤ ${goalMs} ms: ${s.median <= goalMs ? 'met' : 'MISSED'}`;
	console.log(
		`bench ${where} ${what}: median ${ms(s.median)} ms (p95 ${ms(s.p95)}, min ${ms(s.min)}, max ${ms(s.max)}, n = ${values.length})${goal}`
	);
}

export function note(where: string, text: string): void {
	console.log(`bench ${where} ${text}`);
}
