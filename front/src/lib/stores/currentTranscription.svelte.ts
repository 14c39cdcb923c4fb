import { apiRequest } from '$lib/api/client';

class CurrentTranscriptionStore {
	id = $state('');
	content = $state<Record<string, unknown> | null>(null);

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

	clear(): void {
		this.id = '';
		this.content = null;
	}
}

export const currentTranscriptionStore = new CurrentTranscriptionStore();
