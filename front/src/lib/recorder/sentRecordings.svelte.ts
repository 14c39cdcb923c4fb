// Local recordings sent for transcription during this visit, so that the
// lists can show it and a user does not send the same one twice by mistake.
class SentRecordings {
	ids = $state<string[]>([]);

	mark(id: string): void {
		if (!this.ids.includes(id)) this.ids = [...this.ids, id];
	}

	has(id: string): boolean {
		return this.ids.includes(id);
	}
}

export const sentRecordings = new SentRecordings();
