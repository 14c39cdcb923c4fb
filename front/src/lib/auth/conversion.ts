// Sign-up conversion for the advertising tag. Off unless both the tag is on
// the page and its conversion target is configured.

type AdTag = (command: string, action: string, params: Record<string, unknown>) => void;

declare global {
	interface Window {
		gtag?: AdTag;
	}
}

export function conversionTarget(): string {
	return (import.meta.env.VITE_AD_CONVERSION_TARGET ?? '').trim();
}

/** Returns true when a conversion was reported. Never throws. */
export function reportSignUpConversion(target: string = conversionTarget()): boolean {
	if (!target || typeof window === 'undefined' || typeof window.gtag !== 'function') return false;
	try {
		window.gtag('event', 'conversion', { send_to: target });
		return true;
	} catch (error) {
		console.error('Conversion report failed:', error);
		return false;
	}
}
