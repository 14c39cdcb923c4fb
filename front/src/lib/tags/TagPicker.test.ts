import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import TagPicker from './TagPicker.svelte';
import type { Tag } from './tags';

afterEach(cleanup);

const HOSTILE = '<svg onload=window.__pwned=3>urgent';
const userTags = (): Tag[] => [
	{ identifier: 'a', tag: 'Client', color: 'blue' },
	{ identifier: 'b', tag: HOSTILE, color: 'red' }
];

function parameters() {
	const calls = {
		onusertagcreated: vi.fn(),
		onusertagupdated: vi.fn(),
		onusertagdeleted: vi.fn()
	};
	render(TagPicker, {
		mode: 'parameters',
		userTags: userTags(),
		hasTeamFeaturesAccess: true,
		...calls
	});
	return calls;
}

const chip = (name: string) => screen.getByRole('group', { name });
const menu = () => screen.getByTestId('tag-menu');

describe('TagPicker in "parameters" mode', () => {
	it('lists every user tag as text and creates one on Enter', async () => {
		const calls = parameters();
		expect(
			screen.getByText('Clique droit sur un tag pour le supprimer ou changer de couleur')
		).toBeTruthy();
		expect(chip('Client')).toBeTruthy();
		expect(chip(HOSTILE).textContent).toContain(HOSTILE);
		expect(document.querySelector('[data-testid="tag-picker"] svg')).toBeNull();

		const input = screen.getByPlaceholderText('Nouveau tag') as HTMLInputElement;
		await fireEvent.input(input, { target: { value: '   ' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(calls.onusertagcreated).not.toHaveBeenCalled();

		await fireEvent.input(input, { target: { value: '  Projet ' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(calls.onusertagcreated).toHaveBeenCalledWith({
			identifier: expect.stringMatching(/^[0-9a-z]+$/),
			tag: 'Projet',
			color: 'blue'
		});
		expect(chip('Projet')).toBeTruthy();
		expect(input.value).toBe('');
	});

	it('recolours and deletes a tag from its right-click menu', async () => {
		const calls = parameters();
		await fireEvent.contextMenu(chip('Client'), { clientX: 10, clientY: 10 });
		await fireEvent.click(within(menu()).getByRole('button', { name: 'Couleur green' }));
		expect(calls.onusertagupdated).toHaveBeenCalledWith({
			identifier: 'a',
			tag: 'Client',
			color: 'green'
		});
		expect(chip('Client').dataset.tagColor).toBe('green');

		await fireEvent.contextMenu(chip('Client'), { clientX: 10, clientY: 10 });
		await fireEvent.click(
			within(menu()).getByRole('menuitem', { name: 'Supprimer le tag générique' })
		);
		expect(calls.onusertagdeleted).toHaveBeenCalledWith(
			expect.objectContaining({ identifier: 'a' })
		);
		expect(screen.queryByRole('group', { name: 'Client' })).toBeNull();
	});
});

describe('TagPicker in "transcription" mode', () => {
	it('shows the tags without any editing when editing is not allowed', async () => {
		const onselectionchange = vi.fn();
		render(TagPicker, {
			mode: 'transcription',
			userTags: userTags(),
			selected: [{ identifier: 'b', tag: HOSTILE, color: 'red' }],
			hasTeamFeaturesAccess: false,
			onselectionchange
		});
		expect(chip(HOSTILE)).toBeTruthy();
		expect(screen.queryByRole('button', { name: /Ajouter/ })).toBeNull();
		expect(screen.queryByRole('button', { name: /Retirer/ })).toBeNull();
		await fireEvent.contextMenu(chip(HOSTILE));
		expect(screen.queryByTestId('tag-menu')).toBeNull();
		expect(onselectionchange).not.toHaveBeenCalled();
	});

	it('adds a suggestion, and a typed tag only to the selection', async () => {
		const onselectionchange = vi.fn();
		const onusertagcreated = vi.fn();
		render(TagPicker, {
			mode: 'transcription',
			userTags: userTags(),
			selected: [],
			hasTeamFeaturesAccess: true,
			onselectionchange,
			onusertagcreated
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Ajouter des tags' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Client' }));
		expect(onselectionchange).toHaveBeenLastCalledWith([userTags()[0]]);
		expect(screen.queryByTestId('tag-suggestions')).toBeNull();

		await fireEvent.click(screen.getByRole('button', { name: 'Ajouter des tags' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Nouveau tag' }));
		const input = screen.getByPlaceholderText('Nouveau tag');
		await fireEvent.input(input, { target: { value: 'Urgent' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(onselectionchange).toHaveBeenLastCalledWith([
			expect.objectContaining({ tag: 'Urgent', color: 'blue' })
		]);
		expect(onusertagcreated).not.toHaveBeenCalled();
	});
});
