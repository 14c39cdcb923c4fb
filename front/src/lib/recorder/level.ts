// Live input level, so the user sees at once that sound is being captured.
// Computed in the page from a media stream: the recorder's own stream in a
// browser, a second light-weight stream of the default microphone in the
// desktop host (the host records the microphone itself).

export interface LevelMeter {
	stop(): void;
}

/** Peak of the last analysed block, 0..1, reported about ten times a second. */
export function startLevelMeter(stream: MediaStream, onLevel: (level: number) => void): LevelMeter {
	const context = new AudioContext();
	const source = context.createMediaStreamSource(stream);
	const analyser = context.createAnalyser();
	analyser.fftSize = 1024;
	source.connect(analyser);
	const samples = new Float32Array(analyser.fftSize);
	const timer = setInterval(() => {
		analyser.getFloatTimeDomainData(samples);
		let peak = 0;
		for (const value of samples) peak = Math.max(peak, Math.abs(value));
		onLevel(Math.min(1, peak));
	}, 100);
	return {
		stop() {
			clearInterval(timer);
			source.disconnect();
			void context.close().catch(() => {});
		}
	};
}

/** Opens the default microphone for metering only; null when the page may not. */
export async function openMeterStream(): Promise<MediaStream | null> {
	try {
		if (!navigator.mediaDevices?.getUserMedia) return null;
		return await navigator.mediaDevices.getUserMedia({ audio: true });
	} catch (error) {
		console.warn('Input level not available:', error);
		return null;
	}
}

/** Peak to a 0..1 bar width on a decibel scale (-60 dB..0 dB). */
export function levelToFraction(peak: number): number {
	if (!(peak > 0)) return 0;
	const db = 20 * Math.log10(peak);
	return Math.max(0, Math.min(1, (db + 60) / 60));
}
