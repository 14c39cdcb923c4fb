// The streamed answer's headers carry URL-encoded values.
export function decodeHeader(value: string | null | undefined): string | null {
	if (value === null || value === undefined || value === '') return null;
	try {
		return decodeURIComponent(value.replace(/\+/g, ' '));
	} catch {
		// A stray "%" must not lose the value.
		return value;
	}
}
