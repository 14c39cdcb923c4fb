import { apiRequest } from '$lib/api/client';

// A transcript body is replaced whole on every change, never changed in place,
// so it is kept out of deep reactivity: a 3-hour body would otherwise carry
// hundreds of thousands of signals and make every save walk them. An object
// whose prototype is not Object.prototype is left as it is by the state proxy.
const WHOLE_VALUE = Object.create(Object.prototype) as object;

/** Marks a transcript body as replaced whole (kept out of deep reactivity). */
export function asWholeValue<T>(value: T): T {
	if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype)
		Object.setPrototypeOf(value, WHOLE_VALUE);
	return value;
}

class CurrentTranscriptionStore {
	id = $state('');
	#content = $state<Record<string, unknown> | null>(null);

	get content(): Record<string, unknown> | null {
		return this.#content;
	}

	set content(value: Record<string, unknown> | null) {
		if (value) asWholeValue(value.content);
		this.#content = value;
	}

	copy(
		identifier: string,
		teamId: number | string | null,
		userId: number | string | null,
		folderId: number | string | null,
		order: string | null
	): Promise<unknown> {
		return apiRequest(
			'/transcription/' + encodeURIComponent(identifier) + '/copy',
			'Erreur lors de la copie de la transcription',
			{
				method: 'POST',
				body: JSON.stringify({
					team_id: teamId,
					user_id: userId,
					folder_id: folderId,
					order
				})
			}
		);
	}

	reset(): void {
		this.id = '';
		this.content = null;
	}
}

export const currentTranscriptionStore = new CurrentTranscriptionStore();
