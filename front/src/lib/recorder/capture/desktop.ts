// Capture in the desktop host: the host records the microphone (and the
// system's audio when asked) to a file; the page only meters the microphone.
import { showToast } from '$lib/components/ui/toast';
import { listenHost, onHostEvent } from '$lib/platform/host';
import { recordingBridge } from '../bridge';
import { saveDownloadedFile } from '$lib/transcript/download';
import { errorText, type CaptureBackend, type CaptureHooks } from './backend';

export const SOURCE_LOST_MESSAGE =
	'Le micro ne transmet plus de son. L’enregistrement continue : ce passage sera silencieux.';
export const SOURCE_RESTORED_MESSAGE = 'Le micro transmet de nouveau le son.';
export const DISK_FULL_MESSAGE =
	'Le disque est plein : l’enregistrement a été arrêté. Tout ce qui a été enregistré jusque-là est conservé.';
export const WRITE_FAILED_MESSAGE =
	'L’enregistrement ne peut plus être écrit sur le disque : il a été arrêté. Tout ce qui a été enregistré jusque-là est conservé.';

export function desktopCapture(
	hooks: Pick<CaptureHooks, 'captureFailed' | 'microphoneSilent'>
): CaptureBackend {
	let stopListening: (() => void) | null = null;
	// The host says at once when the microphone goes quiet mid-recording and
	// when it is back (a stall ends, the sound server restarts), and when the
	// file can no longer be written: then the recording is stopped and what
	// reached the file saved.
	async function watchSources() {
		if (stopListening) return;
		try {
			const stops = await Promise.all([
				listenHost('recording-source-lost', () => {
					hooks.microphoneSilent(true);
					showToast(SOURCE_LOST_MESSAGE, 'warning', false, 10000);
				}),
				listenHost('recording-source-restored', () => {
					hooks.microphoneSilent(false);
					showToast(SOURCE_RESTORED_MESSAGE, 'success');
				}),
				onHostEvent('recording-failed', (failure) => {
					const diskFull = failure?.reason === 'disk_full';
					showToast(diskFull ? DISK_FULL_MESSAGE : WRITE_FAILED_MESSAGE, 'error', false, 15000);
					hooks.captureFailed();
				})
			]);
			stopListening = () => stops.forEach((stop) => stop());
		} catch (error) {
			console.error('Listening for lost sources failed:', error);
		}
	}
	return {
		mode: 'web',
		offersSystemAudio: true,
		microphoneOnly: false,
		playsFromAddress: true,
		canRecord: () => recordingBridge.canRecord(),
		async start({ includeSystemAudio }) {
			try {
				await watchSources();
				await recordingBridge.startRecording(includeSystemAudio);
			} catch (error) {
				console.error('Host recorder failed to start:', error);
				showToast('Micro non accessible', 'error');
				throw error;
			}
			return { mimeType: null, meter: 'open' };
		},
		async hold(action) {
			try {
				await (action === 'pause'
					? recordingBridge.pauseRecording()
					: recordingBridge.resumeRecording());
				return true;
			} catch (error) {
				console.error(`${action === 'pause' ? 'Pause' : 'Resume'} failed:`, error);
				showToast(
					action === 'pause' ? 'Impossible de mettre en pause.' : 'Reprise non disponible.',
					'warning'
				);
				return false;
			}
		},
		async stop() {
			try {
				const result = await recordingBridge.stopRecording();
				return {
					duration: Number(result.ms_duration) / 1000,
					mimeType: result.mime_type,
					filePath: result.file_path
				};
			} catch (error) {
				// The host still records: the status stays, stop can be pressed again.
				console.error('Stopping the host recorder failed:', error);
				showToast('Erreur sauvegarde : ' + errorText(error), 'error');
				return null;
			}
		},
		keepNotes: (data) => recordingBridge.writeRecordingNotes(data),
		release() {
			stopListening?.();
			stopListening = null;
		},
		async deliver(fileName, blob) {
			saveDownloadedFile(blob, fileName, 60000);
		},
		async openSettings() {}
	};
}
