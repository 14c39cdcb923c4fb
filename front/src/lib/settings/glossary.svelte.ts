// The glossary section's state: the rows, their saving, import and export.
import { ApiRequestError } from '$lib/api/client';
import { saveDownloadedFile } from '$lib/transcript/download';
import { showToast } from '$lib/components/ui/toast';
import {
	NO_VALID_LINE,
	WORD_WITH_COLON,
	exportFileName,
	glossaryToText,
	importReport,
	normalizeEntries,
	normalizeEntry,
	parseGlossaryText,
	readGlossaryFile,
	type GlossaryColor,
	type GlossaryEntry
} from './glossary';
import * as defaultRequests from './requests';

type Requests = Pick<
	typeof defaultRequests,
	| 'loadGlossary'
	| 'createGlossaryEntry'
	| 'updateGlossaryEntry'
	| 'deleteGlossaryEntry'
	| 'importGlossaryEntry'
>;

const sameText = (a: GlossaryEntry, b: GlossaryEntry) =>
	a.word.trim() === b.word.trim() &&
	a.definition.trim() === b.definition.trim() &&
	a.color === b.color;

export class GlossaryState {
	entries = $state<GlossaryEntry[]>([]);
	/** Import progress: sent so far and total; null when no import runs. */
	importing = $state<{ done: number; total: number } | null>(null);
	// Bookkeeping only, never drawn.
	// eslint-disable-next-line svelte/prefer-svelte-reactivity
	private saved = new Map<number, GlossaryEntry>();
	// eslint-disable-next-line svelte/prefer-svelte-reactivity
	private inFlight = new Set<number>();
	private nextTemporaryId = -1;

	constructor(private readonly requests: Requests = defaultRequests) {}

	async load(): Promise<void> {
		this.setEntries(normalizeEntries(await this.requests.loadGlossary()));
	}

	private setEntries(list: GlossaryEntry[]) {
		this.entries = list;
		this.saved.clear();
		for (const e of list) this.saved.set(e.id, { ...e });
	}

	private replace(id: number, next: GlossaryEntry | null) {
		this.entries = next
			? this.entries.map((e) => (e.id === id ? next : e))
			: this.entries.filter((e) => e.id !== id);
		if (next) this.saved.set(next.id, { ...next });
	}

	/** A new empty row at the end; returns its temporary id. */
	add(): number {
		const id = this.nextTemporaryId--;
		this.entries = [...this.entries, { id, word: '', definition: '', color: 'slate', isNew: true }];
		return id;
	}

	private find(id: number) {
		return this.entries.find((e) => e.id === id);
	}

	/** Leaving the word field: only a blank new row goes away. */
	leaveWord(id: number) {
		const entry = this.find(id);
		if (entry?.isNew && entry.word.trim() === '' && entry.definition.trim() === '') {
			this.replace(id, null);
		}
	}

	async save(id: number): Promise<void> {
		const entry = this.find(id);
		if (!entry || this.inFlight.has(id)) return;
		if (entry.word.trim() === '') {
			if (entry.isNew) this.replace(id, null);
			return;
		}
		if (entry.word.includes(':')) {
			showToast(WORD_WITH_COLON, 'error');
			return;
		}
		const before = this.saved.get(id);
		if (!entry.isNew && before && sameText(before, entry)) return;
		this.inFlight.add(id);
		try {
			if (entry.isNew) await this.create(entry);
			else {
				const answer = normalizeEntry(await this.requests.updateGlossaryEntry(entry));
				const current = this.find(id);
				if (current) {
					current.word = current.word.trim();
					current.definition = current.definition.trim();
					this.saved.set(id, { ...(answer ?? current) });
				}
				showToast('Entrée de glossaire mise à jour avec succès', 'success');
			}
		} catch (error) {
			// The row stays as typed; the request client has said why.
			console.error('Saving a glossary entry failed', error);
		} finally {
			this.inFlight.delete(id);
		}
	}

	private async create(entry: GlossaryEntry) {
		const chosen = entry.color;
		const answer = normalizeEntry(
			await this.requests.createGlossaryEntry(entry.word.trim(), entry.definition.trim())
		);
		if (!answer) throw new Error('The service answered no glossary entry');
		let created = answer;
		// A colour picked before the row existed is kept.
		if (chosen !== answer.color) {
			const recoloured = { ...answer, color: chosen };
			created = normalizeEntry(await this.requests.updateGlossaryEntry(recoloured)) ?? recoloured;
		}
		this.replace(entry.id, created);
		showToast('Entrée de glossaire créée avec succès', 'success');
	}

	async setColor(id: number, color: GlossaryColor): Promise<void> {
		const entry = this.find(id);
		if (!entry) return;
		entry.color = color;
		await this.save(id);
	}

	async remove(id: number): Promise<void> {
		const entry = this.find(id);
		if (!entry) return;
		if (!entry.isNew) {
			try {
				await this.requests.deleteGlossaryEntry(id);
			} catch (error) {
				console.error('Deleting a glossary entry failed', error);
				return;
			}
		}
		this.replace(id, null);
		this.saved.delete(id);
	}

	exportFile(nowMs = Date.now()): void {
		const text = glossaryToText(this.entries);
		saveDownloadedFile(
			new Blob([text], { type: 'text/plain;charset=utf-8' }),
			exportFileName(nowMs)
		);
		showToast('Glossaire exporté au format TXT', 'success');
	}

	async importFile(file: Blob): Promise<void> {
		if (this.importing) return;
		const read = await readGlossaryFile(file);
		if ('error' in read) {
			showToast(read.error, 'error');
			return;
		}
		const parsed = parseGlossaryText(
			read.text,
			this.entries.map((e) => e.word)
		);
		if (parsed.entries.length === 0 && parsed.duplicates === 0) {
			showToast(NO_VALID_LINE, 'error');
			return;
		}
		const counts = {
			added: 0,
			duplicates: parsed.duplicates,
			invalid: parsed.invalidLines.length,
			failed: 0
		};
		this.importing = { done: 0, total: parsed.entries.length };
		try {
			// One at a time, in file order: each answer is seen before the next line.
			for (const line of parsed.entries) {
				try {
					const created = normalizeEntry(
						await this.requests.importGlossaryEntry(line.word, line.definition)
					);
					if (!created) throw new Error('The service answered no glossary entry');
					this.entries = [...this.entries, created];
					this.saved.set(created.id, { ...created });
					counts.added++;
				} catch (error) {
					if (
						error instanceof ApiRequestError &&
						error.status === 400 &&
						error.message.includes('existe déjà')
					) {
						counts.duplicates++;
					} else {
						console.error('Importing a glossary entry failed', error);
						counts.failed++;
					}
				}
				this.importing = { done: this.importing.done + 1, total: parsed.entries.length };
			}
		} finally {
			this.importing = null;
		}
		if (parsed.invalidLines.length > 0) {
			console.warn('Glossary import: invalid lines', parsed.invalidLines);
		}
		const report = importReport(counts);
		showToast(report.message, report.error ? 'error' : 'success');
	}
}
