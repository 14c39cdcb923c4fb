// The account requests of the sign-in screens, all through apiRequest (which
// already shows failures as toasts).
import { apiRequest, mapApiError } from '$lib/api/client';
import { isMobileShell } from '$lib/platform/environment';

export interface TokenAnswer {
	access_token?: string;
	[key: string]: unknown;
}

function post<T>(path: string, defaultMessage: string, body: unknown, headers?: HeadersInit) {
	return apiRequest<T>(path, defaultMessage, {
		method: 'POST',
		body: JSON.stringify(body),
		...(headers ? { headers } : {})
	});
}

/** The mobile shell asks for a session that never expires; elsewhere "Se souvenir de moi" decides. */
export function signIn(email: string, password: string, rememberMe: boolean) {
	if (isMobileShell()) {
		return post<TokenAnswer | null>('/api/login/app', 'Erreur lors de la connexion', {
			email,
			password,
			never_expire: true
		});
	}
	return post<TokenAnswer | null>('/api/login', 'Erreur lors de la connexion', {
		email,
		password,
		remember_me: rememberMe
	});
}

export function requestPasswordReset(email: string) {
	return post<unknown>(
		'/api/password/reset/request',
		'Erreur lors de la demande de réinitialisation du mot de passe',
		{ email }
	);
}

export function resetPassword(email: string, code: string, newPassword: string) {
	return post<unknown>(
		'/api/password/reset',
		'Erreur lors de la réinitialisation du mot de passe',
		{
			email,
			code,
			new_password: newPassword
		}
	);
}

export function registerAccount(
	email: string,
	password: string,
	registrationSource: string | null,
	referredByCode: string | null
) {
	const path =
		referredByCode !== null
			? '/api/register?referred_by_code=' + encodeURIComponent(referredByCode)
			: '/api/register';
	return post<unknown>(path, "Erreur lors de l'inscription", {
		email,
		password,
		registration_source: registrationSource
	});
}

export function verifyEmail(code: string) {
	return post<TokenAnswer | null>(
		'/api/email-verification',
		'Erreur lors de la vérification du code',
		{ code },
		{ 'x-client-source': 'web' }
	);
}

export function resendVerificationEmail(email: string) {
	return post<unknown>(
		'/api/email-verification/resend',
		"Erreur lors de l'envoi de l'email de vérification",
		{ email }
	);
}

/** The "detail" object of a failed request, or null when it is missing or not an object. */
export function errorDetail(error: unknown): Record<string, unknown> | null {
	const data = (error as { response?: { data?: unknown } } | null)?.response?.data;
	if (typeof data !== 'object' || data === null) return null;
	const detail = (data as { detail?: unknown }).detail;
	return typeof detail === 'object' && detail !== null && !Array.isArray(detail)
		? (detail as Record<string, unknown>)
		: null;
}

/**
 * The French text of a failure, for forms that show it next to a field. A 401
 * has already been handled by apiRequest (which may have ended the session),
 * so it is not mapped a second time.
 */
export async function failureText(error: unknown, fallback: string): Promise<string> {
	const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
	if (status === 401) return error instanceof Error && error.message ? error.message : fallback;
	return mapApiError(error, fallback);
}
