// The quick-action section against the real stand-in: load, add, save on
// leaving or Enter, the prompt dialog, moves with rebuilt keys, deletion.
import {
	cleanup,
	configure,
	fireEvent,
	render,
	screen,
	waitFor,
	within
} from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startStandinProcess, type StandinProcess } from '../../../tests/unit/standinProcess';

let standin: StandinProcess;
let Section: typeof import('./components/QuickActionsSection.svelte').default;
let token: string;

interface StoredAction {
	id: number;
	label: string;
	order: string;
	payload: { prompt?: string };
}

// The stand-in answers over HTTP on a machine busy with other work: wait longer than the default.
configure({ asyncUtilTimeout: 5000 });

beforeAll(async () => {
	standin = await startStandinProcess();
	window.__NORVANE_SETTINGS__ = { apiBaseUrl: standin.base };
	Section = (await import('./components/QuickActionsSection.svelte')).default;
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
	(await standin.call('GET', '/actions', { token })).data as StoredAction[];
const rows = () => screen.queryAllByTestId('action-row');
const labelOf = (row: HTMLElement) => within(row).getByRole('textbox') as HTMLInputElement;
const toasts = () => document.getElementById('norvane-toasts')?.textContent ?? '';

async function loaded(count: number) {
	render(Section);
	await waitFor(() => expect(rows()).toHaveLength(count));
}

describe('quick-action section', () => {
	it('lists the actions with their positions and move limits', async () => {
		await loaded(3);
		expect(rows().map((r) => labelOf(r).value)).toEqual([
			'Résumé de réunion',
			'Actions à mener',
			'Compte rendu'
		]);
		expect(within(rows()[0]).getByText('1')).toBeInTheDocument();
		expect(within(rows()[0]).getByRole('button', { name: 'Monter' })).toBeDisabled();
		expect(within(rows()[2]).getByRole('button', { name: 'Descendre' })).toBeDisabled();
		expect(within(rows()[1]).getByRole('button', { name: 'Monter' })).toBeEnabled();
	});

	it('shows the empty texts for a user without actions', async () => {
		localStorage.setItem('authToken', await standin.token('camille.martin@norvane.test'));
		render(Section);
		await screen.findByText('Aucune action rapide personnalisee.');
		expect(
			screen.getByText('Les actions par defaut seront affichees dans Norvane IA.')
		).toBeInTheDocument();
	});

	it('adds a row, creates it on Enter once, and drops an empty new row', async () => {
		await loaded(3);
		await fireEvent.click(screen.getByRole('button', { name: 'Ajouter' }));
		expect(rows()).toHaveLength(4);
		const input = labelOf(rows()[3]);
		expect(document.activeElement).toBe(input);
		await fireEvent.input(input, { target: { value: '  Risques du projet ' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		await waitFor(() => expect(toasts()).toContain('Action rapide créée'));
		await fireEvent.blur(labelOf(rows()[3]));
		const created = (await stored()).filter((a) => a.label === 'Risques du projet');
		expect(created).toHaveLength(1);
		expect(created[0].payload.prompt).toBe('Risques du projet');
		expect(created[0].order > 'a2').toBe(true);
		await waitFor(() => expect(rows()[3].dataset.actionId).toBe(String(created[0].id)));

		await fireEvent.click(screen.getByRole('button', { name: 'Ajouter' }));
		await fireEvent.blur(labelOf(rows()[4]));
		expect(rows()).toHaveLength(4);
		expect(await stored()).toHaveLength(4);
	});

	it('updates a saved row when its label changes, and only then', async () => {
		await loaded(3);
		const input = labelOf(rows()[1]);
		await fireEvent.blur(input);
		await fireEvent.input(input, { target: { value: 'Actions et responsables' } });
		await fireEvent.blur(input);
		await waitFor(() => expect(toasts()).toContain('Action rapide mise à jour'));
		expect((await stored())[1]).toMatchObject({
			label: 'Actions et responsables',
			payload: { prompt: 'Liste les actions à mener, avec leur responsable.' }
		});
		const state = (await standin.call('GET', '/__control/state')).data as {
			requests: Array<{ method: string; path: string }>;
		};
		expect(state.requests.filter((r) => r.method === 'PUT' && r.path === '/actions')).toHaveLength(
			1
		);
	});

	it('saves the prompt from its dialog', async () => {
		await loaded(3);
		await fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Modifier le prompt' }));
		const dialog = await screen.findByTestId('prompt-dialog');
		const area = within(dialog).getByPlaceholderText('Écrivez ici le prompt complet...');
		expect((area as HTMLTextAreaElement).value).toBe('Résume cette réunion en points clés.');
		await fireEvent.input(area, { target: { value: 'Résume en trois lignes.' } });
		await fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
		await waitFor(async () =>
			expect((await stored())[0].payload.prompt).toBe('Résume en trois lignes.')
		);
	});

	it('moves rows with keys rebuilt from the top', async () => {
		await loaded(3);
		await fireEvent.click(within(rows()[2]).getByRole('button', { name: 'Monter' }));
		expect(rows().map((r) => labelOf(r).value)).toEqual([
			'Résumé de réunion',
			'Compte rendu',
			'Actions à mener'
		]);
		await waitFor(async () =>
			expect((await stored()).map((a) => [a.label, a.order])).toEqual([
				['Résumé de réunion', 'a0'],
				['Compte rendu', 'a1'],
				['Actions à mener', 'a2']
			])
		);
	});

	it('deletes after confirmation, and keeps a row the service failed to create', async () => {
		await loaded(3);
		await fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Supprimer' }));
		const confirm = await screen.findByTestId('delete-action-dialog');
		expect(confirm.textContent).toContain(
			'Souhaitez-vous vraiment supprimer cette action rapide ?'
		);
		await fireEvent.click(within(confirm).getByRole('button', { name: 'Supprimer' }));
		await waitFor(() => expect(rows()).toHaveLength(2));
		expect((await stored()).map((a) => a.id)).toEqual([2, 3]);

		await standin.call('POST', '/__control/force', {
			body: { path: '/actions', method: 'POST', status: 500, times: 1, body: {} }
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Ajouter' }));
		const input = labelOf(rows()[2]);
		await fireEvent.input(input, { target: { value: 'Perdue ?' } });
		await fireEvent.blur(input);
		await waitFor(() => expect(toasts()).toContain("Erreur lors de la création de l'action"));
		expect(labelOf(rows()[2]).value).toBe('Perdue ?');
		expect(Number(rows()[2].dataset.actionId)).toBeLessThan(0);
	});
});
