// Display texts of times and dates in the transcript page.

/**
 * Offset in the audio: "42s" under a minute, "2min05" from a minute on; with
 * `precision` decimals the seconds keep that many digits ("2min05.25").
 */
export function formatOffset(seconds: number, precision = 0): string {
	const value = Number.isFinite(seconds) ? seconds : 0;
	if (value < 60) {
		return (precision > 0 ? value.toFixed(precision) : String(Math.round(value))) + 's';
	}
	const minutes = Math.floor(value / 60);
	const rest = value - minutes * 60;
	const shown =
		precision > 0
			? (Math.floor(rest * 10 ** precision) / 10 ** precision)
					.toFixed(precision)
					.padStart(precision + 3, '0')
			: String(Math.floor(rest)).padStart(2, '0');
	return `${minutes}min${shown}`;
}

const MONTHS = ['Jan', 'Fev', 'Mar', 'Avr', 'Mai', 'Jui', 'Jui', 'Aou', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "2 Mar 2026" in local time; "" for a missing or unreadable date. */
export function formatShortDate(value: string | number | Date | null | undefined): string {
	if (value === null || value === undefined || value === '') return '';
	const date = value instanceof Date ? value : new Date(value);
	if (Number.isNaN(date.getTime())) return '';
	return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
}
