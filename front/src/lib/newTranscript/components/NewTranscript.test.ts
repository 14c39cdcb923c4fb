import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError } from '$lib/api/client';
import { previewsStore } from '$lib/stores/previews.svelte';
import { foldersStore } from '$lib/stores/folders.svelte';
import { NewTranscriptScreen } from '$lib/newTranscript/screen.svelte';
import type { TeamEntry } from '$lib/api/types';
import NewTranscript from './NewTranscript.svelte';

vi.mock('$app/navigation', () => ({ replaceState: vi.fn(), goto: vi.fn() }));
vi.mock('$app/state', () => ({ page: { url: new URL('http://localhost/new'), state: {} } }));
vi.mock('$app/paths', () => ({ resolve: (path: string) => path }));

function makeScreen(createStatus?: number) {
	return new NewTranscriptScreen({
		sendUpload: vi.fn(async (_file, onProgress) => onProgress(100)),
		createTranscription: vi.fn(async () => {
			if (createStatus) {
				throw new ApiRequestError('Le service est saturé.', createStatus, {});
			}
			return { transcription_identifier: 't-1' };
		}),
		discardUpload: vi.fn(async () => null),
		loadPromptActions: vi.fn(async () => [{ id: 4, label: 'Résumé de réunion' }]),
		refreshStores: vi.fn(async () => {}),
		navigate: vi.fn(async () => {}),
		dropQueryKeys: vi.fn(),
		showToast: vi.fn(),
		trackEvent: vi.fn(),
		wait: vi.fn(async () => {})
	});
}

async function pick(name: string, bytes: number) {
	const input = screen.getByTestId('file-input') as HTMLInputElement;
	const file = new File([new Uint8Array(bytes)], name, { type: 'audio/mpeg' });
	Object.defineProperty(input, 'files', { value: [file], configurable: true });
	await fireEvent.change(input);
	await screen.findByTestId('upload-ready');
}

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	history.replaceState(null, '', '/new');
	previewsStore.teams = [];
	foldersStore.list = [];
});
afterEach(() => cleanup());

describe('NewTranscript', () => {
	it('shows the heading, the three tabs and the picker', () => {
		render(NewTranscript, { screen: makeScreen() });
		expect(screen.getByRole('heading', { level: 1 }).textContent).toMatch(
			/Nouvelle\s+Transcription/
		);
		expect(screen.getByText('Choisissez votre mode de transcription.')).toBeInTheDocument();
		expect(
			screen.getAllByRole('tab').map((t) => t.textContent?.replace(/\s+/g, ' ').trim())
		).toEqual(['Importer un fichier Importer', 'Enregistrer Enregistrer', 'Live Live']);
		expect(screen.getByText('Sélectionnez ou glissez un fichier')).toBeInTheDocument();
		expect(screen.getByText('MP3, WAV, MP4, MOV, AAC...')).toBeInTheDocument();
		expect(screen.getByTestId('mobile-apps')).toBeInTheDocument();
	});

	it('takes a picked file to the ready form, with destinations indented under their parent', async () => {
		previewsStore.teams = [
			{
				team: { id: 10, identifier: 'equipe', name: 'Équipe Produit' },
				folders: [
					{
						id: 21,
						name: 'Réunions',
						color: 'slate',
						team_id: 10,
						children: [{ id: 22, name: 'Hebdo', color: 'emerald', team_id: 10 }]
					}
				],
				root_transcriptions: []
			}
		] as TeamEntry[];
		foldersStore.list = [{ id: 20, name: 'Clients', color: 'indigo' }];
		render(NewTranscript, { screen: makeScreen() });
		await pick('réunion.final.mp3', 1572864);
		expect(screen.getByTestId('ready-name').textContent).toBe('réunion.final.mp3');
		expect(screen.getByTestId('ready-detail').textContent).toBe('1.50 Mo - Fichier prêt');
		expect(screen.getByPlaceholderText('ex : Réunion marketing 12/09')).toHaveValue(
			'réunion.final'
		);

		await fireEvent.click(screen.getByRole('button', { name: 'Options avancées' }));
		expect(screen.getByRole('button', { name: 'Masquer les options' })).toBeInTheDocument();
		await waitFor(() =>
			expect(screen.getByRole('option', { name: 'Résumé de réunion' })).toBeInTheDocument()
		);

		const folderChoice = screen.getByTestId('folder-choice');
		await fireEvent.click(within(folderChoice).getByRole('button'));
		expect(
			within(folderChoice)
				.getAllByRole('option')
				.map((o) => o.textContent?.trim())
		).toEqual(['Aucun dossier (racine)', 'Clients']);

		const teamChoice = screen.getByTestId('team-choice');
		await fireEvent.click(within(teamChoice).getByRole('button'));
		await fireEvent.click(within(teamChoice).getByText('Équipe Produit'));
		await fireEvent.click(within(folderChoice).getByRole('button'));
		const entries = within(folderChoice)
			.getAllByRole('option')
			.map((o) => o.querySelector('button')!);
		expect(
			entries.map((b) => [b.textContent?.replace(/\s+/g, ' ').trim(), b.style.paddingLeft])
		).toEqual([
			['Aucun dossier (racine)', '0.75rem'],
			['Réunions', '0.75rem'],
			['└ Hebdo', '2.25rem']
		]);
	});

	it('explains a 445 in the notice dialog and keeps the file ready', async () => {
		const model = makeScreen(445);
		render(NewTranscript, { screen: model });
		await pick('appel.mp3', 10);
		await fireEvent.click(screen.getByRole('button', { name: 'Lancer la transcription' }));
		const dialog = await screen.findByRole('dialog');
		expect(within(dialog).getByText('Transcription indisponible')).toBeInTheDocument();
		expect(within(dialog).getByText('Le service est saturé.')).toBeInTheDocument();
		expect(within(dialog).getByRole('img', { name: 'Mascotte Norvane' })).toBeInTheDocument();
		await fireEvent.click(within(dialog).getByRole('button', { name: 'Fermer' }));
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(screen.getByTestId('ready-name').textContent).toBe('appel.mp3');
		expect(screen.getByRole('button', { name: 'Lancer la transcription' })).toBeEnabled();
	});

	it('highlights the area while a file is dragged over it and uploads the first dropped file', async () => {
		const model = makeScreen();
		render(NewTranscript, { screen: model });
		const area = screen.getByTestId('upload-area');
		await fireEvent.dragOver(area);
		expect(area.dataset.highlighted).toBe('true');
		await fireEvent.dragLeave(area);
		expect(area.dataset.highlighted).toBe('false');
		await fireEvent.dragEnter(area);
		const files = [new File(['a'], 'un.wav'), new File(['b'], 'deux.wav')];
		await fireEvent.drop(area, { dataTransfer: { files } });
		expect(await screen.findByTestId('ready-name')).toHaveTextContent('un.wav');
		expect(model.deps.sendUpload).toHaveBeenCalledTimes(1);
	});

	it('shows a draft from the address as ready', async () => {
		history.replaceState(null, '', '/new?upload_id=0123456789abcdef');
		render(NewTranscript, { screen: makeScreen() });
		expect(await screen.findByText("Import depuis l'application bureau")).toBeInTheDocument();
		expect(screen.getByText('Brouillon prêt (01234567...)')).toBeInTheDocument();
	});
});
