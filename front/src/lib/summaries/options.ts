// Length, language and format of a summary, and the body sent to generate it.
import type { Outline } from './outline';

export type SummaryLength = 'super short' | 'short' | 'medium' | 'long';
export type SummaryFormat = 'pdf' | 'docx' | 'md';

export const DEFAULT_LENGTH = 50;
export const DEFAULT_LANGUAGE = 'fr';
export const DEFAULT_FORMAT: SummaryFormat = 'pdf';
export const MAX_INSTRUCTIONS = 500;

export const SUMMARY_LANGUAGES = [
	{ value: 'fr', label: 'Français' },
	{ value: 'en', label: 'Anglais' },
	{ value: 'es', label: 'Espagnol' },
	{ value: 'it', label: 'Italien' },
	{ value: 'de', label: 'Allemand' }
] as const;

export const SUMMARY_FORMATS: ReadonlyArray<{ value: SummaryFormat; label: string }> = [
	{ value: 'pdf', label: 'PDF' },
	{ value: 'docx', label: 'Word' },
	{ value: 'md', label: 'Markdown' }
];

/** The word beside the slider; its steps are not those of the value sent. */
export const lengthLabel = (value: number): string =>
	value < 33 ? 'Court' : value < 66 ? 'Moyen' : 'Long';

export const lengthValue = (value: number): SummaryLength =>
	value < 25 ? 'super short' : value < 50 ? 'short' : value < 75 ? 'medium' : 'long';

export interface GenerateBody {
	structure: Outline;
	length: SummaryLength;
	language: string;
	custom_instructions?: string;
	export_format: SummaryFormat;
}

export function generateBody(options: {
	outline: Outline;
	length: number;
	language: string;
	format: SummaryFormat;
	instructions: string;
}): GenerateBody {
	const body: GenerateBody = {
		structure: options.outline,
		length: lengthValue(options.length),
		language: options.language,
		export_format: options.format
	};
	const instructions = options.instructions.trim();
	if (instructions !== '') body.custom_instructions = instructions;
	return body;
}
