// Capture in the mobile shell: its native recorder writes a file, read back
// into memory at the stop. The system may pause or end the capture (a call, a
// lock): a status poll follows it and tells the user.
import { showToast } from '$lib/components/ui/toast';
import { blobToBase64 } from '../bridge';
import { mobileRecordingShell, requireMobileShell } from '../mobile';
import { errorText, type CaptureBackend, type CaptureHooks } from './backend';

const LONG_PAUSE_MS = 300000;

const holdFailures = {
	pause: {
		refused: 'Impossible de mettre en pause.',
		failed: 'Pause non disponible sur cet appareil.'
	},
	resume: {
		refused: "Impossible de reprendre l'enregistrement.",
		failed: 'Reprise non disponible sur cet appareil.'
	}
} as const;

export function mobileCapture(hooks: CaptureHooks): CaptureBackend {
	let statusPoll: ReturnType<typeof setInterval> | null = null;
	let pausedAt: number | null = null;
	let longPauseWarned = false;
	let interruptionsReady = false;

	function stopStatusPoll() {
		if (statusPoll) clearInterval(statusPoll);
		statusPoll = null;
	}

	async function pollShell() {
		if (!mobileRecordingShell) return;
		let shellStatus;
		try {
			shellStatus = await mobileRecordingShell.recorder.status();
		} catch {
			return;
		}
		const status = hooks.status();
		if (shellStatus === 'PAUSED' && status === 'recording') {
			hooks.systemPaused();
			pausedAt = Date.now();
			longPauseWarned = false;
			showToast('Enregistrement mis en pause par une interruption système.', 'warning');
		} else if (shellStatus === 'RECORDING' && status === 'paused') {
			hooks.systemResumed();
			pausedAt = null;
			showToast('Enregistrement repris.', 'success');
		} else if (shellStatus === 'NONE' && status !== 'idle') {
			hooks.systemEnded();
			showToast('Enregistrement interrompu par le système.', 'warning');
		} else if (
			shellStatus === 'PAUSED' &&
			pausedAt !== null &&
			!longPauseWarned &&
			Date.now() - pausedAt >= LONG_PAUSE_MS
		) {
			longPauseWarned = true;
			showToast(
				"L'enregistrement reste en pause système. Vous pouvez l'arrêter puis relancer.",
				'warning'
			);
		}
	}

	async function readyInterruptionNotices() {
		if (interruptionsReady) return;
		interruptionsReady = true;
		const shell = requireMobileShell();
		try {
			await shell.notifications.requestPermission();
			if (shell.platform === 'android') {
				await shell.notifications.createChannel({
					id: 'recording-interruptions',
					name: 'Interruptions d’enregistrement',
					importance: 'default',
					vibration: false
				});
			}
		} catch (error) {
			console.error('Interruption notifications failed:', error);
		}
	}

	return {
		mode: 'native',
		offersSystemAudio: false,
		microphoneOnly: false,
		playsFromAddress: true,
		canRecord: () => requireMobileShell().recorder.canRecord(),
		async start() {
			const shell = requireMobileShell();
			let allowed = false;
			try {
				allowed =
					(await shell.recorder.hasPermission()) || (await shell.recorder.requestPermission());
			} catch (error) {
				console.error('Microphone permission failed:', error);
			}
			if (!allowed) {
				hooks.microphoneBlocked();
				showToast('Permission micro refusée', 'error');
				throw new Error('Microphone permission refused');
			}
			try {
				if (shell.platform === 'android' && shell.foregroundService) {
					try {
						await shell.foregroundService.requestPermission();
						await shell.foregroundService.start({
							id: 1,
							smallIcon: 'ic_stat_foreground',
							title: 'Norvane - Enregistrement',
							body: "Enregistrement en cours... Revenez à l'app pour arrêter."
						});
					} catch (error) {
						console.error('Foreground service failed:', error);
					}
				}
				await shell.recorder.start({ directory: 'recordings' });
			} catch (error) {
				console.error('Shell recorder failed to start:', error);
				showToast('Micro non accessible', 'error');
				throw error;
			}
			await readyInterruptionNotices();
			stopStatusPoll();
			statusPoll = setInterval(() => void pollShell(), 1000);
			return { mimeType: 'native', meter: null };
		},
		async hold(action) {
			const texts = holdFailures[action];
			try {
				if (!(await requireMobileShell().recorder[action]())) {
					showToast(texts.refused, 'warning');
					return false;
				}
			} catch (error) {
				console.error(`${action === 'pause' ? 'Pause' : 'Resume'} failed:`, error);
				showToast(texts.failed, 'warning');
				return false;
			}
			if (action === 'resume') pausedAt = null;
			return true;
		},
		async stop(elapsed) {
			const shell = requireMobileShell();
			try {
				const result = await shell.recorder.stop();
				const ms = Number(result.msDuration);
				const duration = Number.isFinite(ms) && ms >= 0 ? ms / 1000 : elapsed;
				if (!result.path) throw new Error('Missing native recording path');
				const response = await fetch(shell.files.webViewUrl(result.path));
				const bytes = await response.arrayBuffer();
				if (bytes.byteLength === 0) throw new Error('Le fichier audio est vide (0 bytes).');
				const blob = new Blob([bytes], { type: result.mimeType || 'audio/aac' });
				try {
					await shell.files.deleteNative(result.path);
				} catch (error) {
					console.error('Deleting the shell recording failed:', error);
				}
				return { duration, mimeType: blob.type, blob };
			} catch (error) {
				console.error('Stopping the shell recorder failed:', error);
				showToast('Erreur sauvegarde mobile : ' + errorText(error), 'error');
				return null;
			}
		},
		release() {
			stopStatusPoll();
			pausedAt = null;
			longPauseWarned = false;
			if (mobileRecordingShell?.platform === 'android') {
				void mobileRecordingShell.foregroundService?.stop().catch((error: unknown) => {
					console.error('Stopping the foreground service failed:', error);
				});
			}
		},
		async deliver(fileName, blob, mimeType) {
			await requireMobileShell().shareFile(fileName, await blobToBase64(blob), mimeType);
		},
		async openSettings() {
			await requireMobileShell().openAppSettings();
		}
	};
}
