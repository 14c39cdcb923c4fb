// Hand-off of a recording to the new-transcription screen, for this session only.
import { storageGet, storageRemove, storageSet } from '$lib/platform/storage';

const KEY = 'pending-recording-id';

export const pendingRecording = {
	set: (id: string) => storageSet(KEY, id, { persistent: false }),
	get: async () => (await storageGet(KEY, { persistent: false })) || null,
	clear: () => storageRemove(KEY, { persistent: false })
};
