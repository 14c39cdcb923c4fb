// State of the summary dialog: the outline being designed, the options, the
// template list of this opening, and each action with its messages.
import { showToast } from '$lib/components/ui/toast';
import { trackEvent } from '$lib/api/tracking';
import { filenameFromDisposition, saveDownloadedFile } from '$lib/transcript/download';
import { hasDefaultTitles, outlineFrom, defaultOutline, type Outline } from './outline';
import {
	DEFAULT_FORMAT,
	DEFAULT_LANGUAGE,
	DEFAULT_LENGTH,
	generateBody,
	type SummaryFormat
} from './options';
import * as requests from './requests';
import {
	saveDecision,
	templateBody,
	templateFrom,
	templatesFrom,
	withTemplate,
	type SummaryTemplate
} from './templates';

export const DEFAULT_TITLES_WARNING =
	'Modifiez les titres par défaut de votre plan avant de générer le résumé.';
export const GENERATED = 'Résumé généré avec succès!';
export const GENERATION_REFUSED = 'Erreur lors de la génération du résumé. Veuillez réessayer.';
export const GENERATION_FAILED = 'Failed to generate summary. Please try again.';
export const SAVE_FAILED = "Erreur lors de l'enregistrement du modèle de résumé.";
export const TEMPLATE_UPDATED = 'Modèle de résumé mis à jour avec succès!';
export const TEMPLATE_CREATED = 'Modèle de résumé enregistré avec succès!';

export interface OpenInputs {
	templateToEdit: SummaryTemplate | null;
	transcriptTitle: string;
}

export class SummaryDialogState {
	documentTitle = $state('');
	outline = $state<Outline>(defaultOutline());
	length = $state(DEFAULT_LENGTH);
	language = $state(DEFAULT_LANGUAGE);
	format = $state<SummaryFormat>(DEFAULT_FORMAT);
	instructions = $state('');
	proposing = $state(false);
	generating = $state(false);
	saving = $state(false);
	templates = $state<SummaryTemplate[]>([]);
	loaded = false;
	#loading = false;
	galleryOpen = $state(false);
	nameOpen = $state(false);
	/** The warning under the outline; it goes once no default title is left. */
	warning = $state('');
	tab = $state<'edit' | 'preview'>('edit');
	editing = $state<SummaryTemplate | null>(null);

	/** A sub-dialog over this one: closing after success would take it away too. */
	get subDialogOpen() {
		return this.galleryOpen || this.nameOpen;
	}

	setOutline(outline: Outline) {
		this.outline = outline;
		if (this.warning && !hasDefaultTitles(outline)) this.warning = '';
	}

	/** Each time the dialog becomes visible. */
	opened({ templateToEdit, transcriptTitle }: OpenInputs) {
		this.editing = templateToEdit;
		if (templateToEdit) {
			this.documentTitle = templateToEdit.title;
			this.setOutline(structuredClone($state.snapshot(templateToEdit.structure)));
			this.instructions = templateToEdit.custom_instructions ?? '';
		} else {
			this.documentTitle = transcriptTitle;
		}
		void this.loadTemplates();
	}

	closed() {
		this.loaded = false;
		this.galleryOpen = false;
		this.nameOpen = false;
	}

	async loadTemplates() {
		if (this.loaded || this.#loading) return;
		this.#loading = true;
		try {
			this.templates = templatesFrom(await requests.loadTemplates());
			this.loaded = true;
		} catch (error) {
			console.error('Failed to load summary templates', error);
		} finally {
			this.#loading = false;
		}
	}

	async propose(identifier: string) {
		if (this.proposing) return;
		this.proposing = true;
		try {
			const outline = outlineFrom(await requests.proposeOutline(identifier, this.language));
			if (outline && outline.length > 0) this.setOutline(outline);
		} catch (error) {
			console.error('Outline proposal failed', error);
		} finally {
			this.proposing = false;
		}
	}

	/** True when the file was saved (the caller may then close the dialog). */
	async generate(identifier: string): Promise<boolean> {
		if (this.generating) return false;
		if (hasDefaultTitles(this.outline)) {
			this.warning = DEFAULT_TITLES_WARNING;
			showToast(DEFAULT_TITLES_WARNING, 'warning');
			return false;
		}
		const body = generateBody({
			outline: $state.snapshot(this.outline),
			length: this.length,
			language: this.language,
			format: this.format,
			instructions: this.instructions
		});
		trackEvent('Generated transcription summary', {
			transcriptionId: identifier,
			length: body.length,
			format: body.export_format
		});
		this.generating = true;
		try {
			const response = await requests.generateSummary(identifier, body);
			if (!response.ok) {
				showToast(GENERATION_REFUSED, 'error');
				return false;
			}
			const blob = await response.blob();
			saveDownloadedFile(
				blob,
				filenameFromDisposition(
					response.headers.get('Content-Disposition'),
					`resume.${body.export_format}`
				)
			);
			showToast(GENERATED, 'success');
			return true;
		} catch (error) {
			console.error('Summary generation failed', error);
			showToast(GENERATION_FAILED, 'error');
			return false;
		} finally {
			this.generating = false;
		}
	}

	/** "Enregistrer comme modèle": straight away for an edited template, else the name dialog. */
	startSave(): boolean {
		if (this.editing) return false;
		this.nameOpen = true;
		return true;
	}

	/** True when the template was stored. */
	async save(name: string): Promise<boolean> {
		if (this.saving) return false;
		const decision = saveDecision(this.templates, this.editing, name);
		if (decision.kind === 'refused') {
			showToast(decision.message, 'error');
			return false;
		}
		const body = templateBody(decision.title, $state.snapshot(this.outline), this.instructions);
		this.saving = true;
		try {
			const answer =
				decision.kind === 'update'
					? await requests.updateTemplate(decision.id, body, { suppressError: true })
					: await requests.createTemplate(body, { suppressError: true });
			const stored = templateFrom(answer);
			if (!stored) throw new Error('The service answered no template');
			this.templates = withTemplate(this.templates, stored);
			if (decision.kind === 'update') {
				this.documentTitle = stored.title;
				this.editing = stored;
				showToast(TEMPLATE_UPDATED, 'success');
			} else {
				showToast(TEMPLATE_CREATED, 'success');
			}
			this.nameOpen = false;
			return true;
		} catch (error) {
			console.error('Saving the summary template failed', error);
			showToast(SAVE_FAILED, 'error');
			return false;
		} finally {
			this.saving = false;
		}
	}

	apply(template: SummaryTemplate, transcriptTitle: string | null) {
		this.galleryOpen = false;
		this.setOutline(structuredClone($state.snapshot(template.structure)));
		this.instructions = template.custom_instructions ?? '';
		if (transcriptTitle !== null) this.documentTitle = transcriptTitle;
	}

	async toggleFavourite(template: SummaryTemplate) {
		try {
			const stored = templateFrom(
				await requests.toggleFavourite($state.snapshot(template) as SummaryTemplate)
			);
			if (stored) this.templates = withTemplate(this.templates, stored);
		} catch (error) {
			console.error('Favourite toggle failed', error);
		}
	}

	async remove(template: SummaryTemplate): Promise<boolean> {
		try {
			await requests.deleteTemplate(template.id);
			this.templates = this.templates.filter((t) => t.id !== template.id);
			return true;
		} catch (error) {
			console.error('Template deletion failed', error);
			return false;
		}
	}
}
