import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ConfirmDialog from './ConfirmDialog.svelte';
import ProgressBar from './ProgressBar.svelte';
import DialogHarness from './fixtures/DialogHarness.svelte';
import MenuHarness from './fixtures/MenuHarness.svelte';

afterEach(cleanup);

const tab = (shiftKey = false) =>
	fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey });

describe('Dialog', () => {
	it('is labelled, keeps Tab inside, closes on Escape and gives focus back', async () => {
		const onclose = vi.fn();
		render(DialogHarness, { onclose });
		const opener = screen.getByRole('button', { name: 'Ouvrir' });
		opener.focus();
		await fireEvent.click(opener);

		const dialog = screen.getByRole('dialog', { name: 'Renommer' });
		expect(dialog).toHaveAccessibleDescription('Choisissez un nouveau nom.');
		expect(screen.getByLabelText('Nom')).toHaveFocus();

		screen.getByRole('button', { name: 'Fermer' }).focus();
		await tab();
		expect(screen.getByLabelText('Nom')).toHaveFocus();
		await tab(true);
		expect(screen.getByRole('button', { name: 'Fermer' })).toHaveFocus();

		await fireEvent.keyDown(screen.getByLabelText('Dossier'), { key: 'Escape' });
		expect(onclose).toHaveBeenCalledOnce();
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(opener).toHaveFocus();
	});

	it('ignores Escape and the backdrop when not dismissible', async () => {
		const onclose = vi.fn();
		render(DialogHarness, { onclose, dismissible: false });
		await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir' }));
		const dialog = screen.getByRole('dialog');
		await fireEvent.keyDown(dialog, { key: 'Escape' });
		await fireEvent.click(dialog.parentElement!);
		expect(onclose).not.toHaveBeenCalled();
		expect(screen.getByRole('dialog')).toBeInTheDocument();
	});
});

describe('ConfirmDialog', () => {
	it('starts on Annuler, confirms, cancels, and locks both buttons while busy', async () => {
		const onconfirm = vi.fn();
		const oncancel = vi.fn();
		const props = {
			open: true,
			title: 'Supprimer la transcription ?',
			message: 'Cette action est définitive.',
			confirmLabel: 'Confirmer la suppression',
			danger: true,
			onconfirm,
			oncancel
		};
		const { rerender } = render(ConfirmDialog, props);
		expect(screen.getByRole('button', { name: 'Annuler' })).toHaveFocus();
		await fireEvent.click(screen.getByRole('button', { name: 'Confirmer la suppression' }));
		expect(onconfirm).toHaveBeenCalledOnce();
		await fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
		expect(oncancel).toHaveBeenCalledOnce();

		await rerender({ ...props, busy: true });
		expect(screen.getByRole('button', { name: 'Confirmer la suppression' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Annuler' })).toBeDisabled();
		await fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
		expect(oncancel).toHaveBeenCalledOnce();
	});
});

describe('Menu', () => {
	it('moves with the arrows past disabled entries, runs the choice and closes', async () => {
		const chosen = vi.fn();
		render(MenuHarness, { chosen });
		const button = screen.getByRole('button', { name: 'Actions' });
		await fireEvent.click(button);
		expect(button).toHaveAttribute('aria-expanded', 'true');
		expect(screen.getByRole('menuitem', { name: 'Renommer' })).toHaveFocus();

		await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
		expect(screen.getByRole('menuitem', { name: 'Supprimer' })).toHaveFocus();
		await fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
		expect(screen.getByRole('menuitem', { name: 'Renommer' })).toHaveFocus();
		await fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
		await fireEvent.click(document.activeElement!);
		expect(chosen).toHaveBeenCalledWith('Supprimer');
		expect(screen.queryByRole('menu')).toBeNull();
	});

	it('closes on a click outside and on Escape, which gives focus back to its button', async () => {
		render(MenuHarness, { chosen: vi.fn() });
		const button = screen.getByRole('button', { name: 'Actions' });
		await fireEvent.click(button);
		await fireEvent.pointerDown(screen.getByRole('menu'));
		expect(screen.getByRole('menu')).toBeInTheDocument();
		await fireEvent.pointerDown(screen.getByRole('button', { name: 'Ailleurs' }));
		expect(screen.queryByRole('menu')).toBeNull();

		await fireEvent.click(button);
		await fireEvent.keyDown(screen.getByRole('menuitem', { name: 'Renommer' }), { key: 'Escape' });
		expect(screen.queryByRole('menu')).toBeNull();
		expect(button).toHaveFocus();
	});
});

describe('ProgressBar', () => {
	it.each([
		[0.42, '42'],
		[1.7, '100'],
		[-0.2, '0'],
		[Number.NaN, null],
		[undefined, null]
	])('value %s shows %s percent', (value, shown) => {
		render(ProgressBar, { value, label: 'Transcription en cours' });
		const bar = screen.getByRole('progressbar', { name: 'Transcription en cours' });
		expect(bar.getAttribute('aria-valuenow')).toBe(shown);
	});
});
