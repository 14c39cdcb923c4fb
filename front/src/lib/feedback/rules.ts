// The feedback form's rules: star labels, when "Envoyer" is enabled and what
// is sent.
export interface FeedbackCategory {
	name: string;
	value: string;
}

export const GENERAL = 'GENERAL';
export const NO_RATING = -1;

const RATING_LABELS = ['Mauvais', 'Pas top', 'Moyen', 'Très bien', 'Excellent !'];

/** The label under the stars for ratings 1 to 5; empty otherwise. */
export function ratingLabel(rating: number): string {
	return Number.isInteger(rating) && rating >= 1 && rating <= 5 ? RATING_LABELS[rating - 1] : '';
}

export const hasStars = (category: string | null): boolean => category === GENERAL;

export function canSend(category: string | null, rating: number, sending: boolean): boolean {
	if (sending || !category) return false;
	return !hasStars(category) || (rating >= 1 && rating <= 5);
}

/** The transcript the feedback is about: the open one on a transcript or share page. */
export function feedbackTranscript(pathname: string, openId: string | null): string | null {
	return pathname.startsWith('/t/') || pathname.startsWith('/share/') ? openId : null;
}

export interface FeedbackBody {
	category: string;
	rating: number;
	comment: string;
	transcription_identifier: string | null;
}

export function feedbackBody(
	category: string,
	rating: number,
	comment: string,
	transcription: string | null
): FeedbackBody {
	return {
		category,
		rating: rating >= 1 && rating <= 5 ? rating : NO_RATING,
		comment,
		transcription_identifier: transcription
	};
}

/** Keeps the well-formed categories of the service's answer. */
export function cleanCategories(value: unknown): FeedbackCategory[] {
	if (!Array.isArray(value)) return [];
	return value
		.filter(
			(c): c is FeedbackCategory =>
				typeof c === 'object' && c !== null && typeof c.name === 'string' && c.name !== ''
		)
		.map((c) => ({ name: c.name, value: typeof c.value === 'string' ? c.value : c.name }));
}
