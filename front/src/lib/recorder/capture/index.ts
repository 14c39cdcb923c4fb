import type { Environment } from '$lib/platform/environment';
import type { CaptureBackend, CaptureHooks } from './backend';
import { browserCapture } from './browser';
import { desktopCapture } from './desktop';
import { mobileCapture } from './mobile';

export type { CaptureBackend, CaptureHooks, CapturedAudio } from './backend';

export function captureBackend(environment: Environment, hooks: CaptureHooks): CaptureBackend {
	if (environment === 'desktop') return desktopCapture(hooks);
	if (environment === 'mobile') return mobileCapture(hooks);
	return browserCapture();
}
