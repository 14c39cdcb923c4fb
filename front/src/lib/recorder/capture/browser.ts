// Capture in a plain browser: the microphone through a media recorder, the
// chunks joined into one file at the stop.
import fixWebmDuration from 'fix-webm-duration';
import { showToast } from '$lib/components/ui/toast';
import { BROWSER_RECORDER_TYPES, firstSupportedType } from '$lib/platform/mediaTypes';
import { saveDownloadedFile } from '$lib/transcript/download';
import type { CaptureBackend } from './backend';

export function browserCapture(): CaptureBackend {
	let chosenType: string | null = null;
	let mediaRecorder: MediaRecorder | null = null;
	let micStream: MediaStream | null = null;
	let chunks: Blob[] = [];

	const joinChunks = () =>
		new Blob(chunks, { type: chosenType || chunks[0]?.type || 'audio/webm' });

	/** The whole recording, with its length written into a WebM file (the recorder leaves it out). */
	async function finished(duration: number): Promise<Blob> {
		const blob = joinChunks();
		if (!blob.type.includes('webm') || duration <= 0) return blob;
		try {
			return await fixWebmDuration(blob, Math.round(duration * 1000), { logger: false });
		} catch (error) {
			console.error('Writing the WebM duration failed:', error);
			return blob;
		}
	}

	return {
		mode: 'web',
		offersSystemAudio: false,
		microphoneOnly: true,
		playsFromAddress: false,
		canRecord: async () => !!navigator.mediaDevices?.getUserMedia,
		async start() {
			try {
				micStream = await navigator.mediaDevices.getUserMedia({ audio: true });
				chosenType = firstSupportedType(BROWSER_RECORDER_TYPES);
				mediaRecorder = chosenType
					? new MediaRecorder(micStream, { mimeType: chosenType })
					: new MediaRecorder(micStream);
				chunks = [];
				mediaRecorder.ondataavailable = (event) => {
					if (event.data && event.data.size > 0) chunks.push(event.data);
				};
				mediaRecorder.start();
			} catch (error) {
				console.error('Microphone capture failed:', error);
				showToast('Micro non accessible', 'error');
				throw error;
			}
			return { mimeType: chosenType, meter: micStream };
		},
		async hold(action) {
			mediaRecorder?.[action]();
			return true;
		},
		async stop(elapsed) {
			const recorder = mediaRecorder;
			if (recorder && recorder.state !== 'inactive') {
				await new Promise<void>((resolve) => {
					recorder.onstop = () => resolve();
					recorder.stop();
				});
			}
			const blob = await finished(elapsed);
			return { duration: elapsed, mimeType: blob.type, blob };
		},
		release() {
			micStream?.getTracks().forEach((track) => track.stop());
			micStream = null;
			mediaRecorder = null;
		},
		async deliver(fileName, blob) {
			saveDownloadedFile(blob, fileName, 60000);
		},
		async openSettings() {}
	};
}
