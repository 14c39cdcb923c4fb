// The dialog in template-editing mode against the real stand-in: the edited
// template is updated under its new title, and a blank title keeps the old one.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStandinProcess, type StandinProcess } from '../../../tests/unit/standinProcess';
import type { SummaryTemplate } from './templates';

let standin: StandinProcess;
let SummaryDialog: typeof import('./components/SummaryDialog.svelte').default;
let token: string;

configure({ asyncUtilTimeout: 5000 });

beforeAll(async () => {
	standin = await startStandinProcess();
	window.__NORVANE_SETTINGS__ = { apiBaseUrl: standin.base };
	SummaryDialog = (await import('./components/SummaryDialog.svelte')).default;
});
afterAll(() => standin?.stop());
beforeEach(async () => {
	await standin.call('POST', '/__control/reset');
	token = await standin.token();
	localStorage.setItem('authToken', token);
});
afterEach(() => {
	cleanup();
	document.getElementById('norvane-toasts')?.remove();
});

const stored = async () =>
	(await standin.call('GET', '/summary/templates', { token })).data as SummaryTemplate[];

describe('template-editing mode', () => {
	it.each([
		['a new title', 'Compte rendu détaillé', 'Compte rendu détaillé'],
		['a blank title', '   ', 'Compte rendu']
	])('saves the edited template under %s', async (_, typed, expected) => {
		const template = (await stored())[0];
		const onclose = vi.fn();
		render(SummaryDialog, { open: true, onclose, isFromSettings: true, templateToEdit: template });
		const title = screen.getByLabelText('Titre du document') as HTMLInputElement;
		expect(title.value).toBe('Compte rendu');
		expect(screen.queryByText('Générer le résumé')).toBeNull();
		expect(screen.queryByText('Utiliser un modèle')).toBeNull();
		await fireEvent.input(title, { target: { value: typed } });
		await fireEvent.click(screen.getByText('+ Ajouter une nouvelle section'));
		await fireEvent.click(screen.getByText('Enregistrer les modifications'));
		await waitFor(() => expect(onclose).toHaveBeenCalled());
		const after = (await stored()).find((t) => t.id === template.id)!;
		expect(after.title).toBe(expected);
		expect(after.structure.at(-1)).toEqual({ title: 'Nouveau Titre', subtitles: [] });
		expect(after.custom_instructions).toBe('Ton formel.');
		expect(document.getElementById('norvane-toasts')?.textContent).toContain(
			'Modèle de résumé mis à jour avec succès!'
		);
	});
});
