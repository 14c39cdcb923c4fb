// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { captureGuard, leaveQuestion } from './captureGuard.svelte';

afterEach(() => captureGuard.forget());

describe('leave question', () => {
	it('names what happens to each running capture, once per kind', () => {
		const question = leaveQuestion(['live', 'recording', 'recording'], 'close');
		expect(question.title).toBe('Fermer Norvane ?');
		expect(question.confirmLabel).toBe('Arrêter et fermer');
		expect(question.message.split('\n')).toEqual([
			'Un enregistrement est en cours. Il sera arrêté et sauvegardé dans vos enregistrements locaux.',
			'Une transcription live est en cours. Elle sera arrêtée et enregistrée, comme avec le bouton « Arrêter ».'
		]);
	});
});

describe('captureGuard', () => {
	it('lets everything pass while nothing runs', async () => {
		expect(await captureGuard.confirmLeave('navigate')).toBe(true);
		expect(captureGuard.question).toBeNull();
	});

	it('keeps the capture when the user stays', async () => {
		const stopAndSave = vi.fn(async () => {});
		captureGuard.register({ kind: 'recording', stopAndSave });
		const answer = captureGuard.confirmLeave('tab');
		expect(captureGuard.question?.title).toBe("Changer d'onglet ?");
		// Asked again meanwhile (a second close click): the same question, not a second one.
		expect(captureGuard.confirmLeave('close')).toBe(answer);
		captureGuard.respond(false);
		expect(await answer).toBe(false);
		expect(stopAndSave).not.toHaveBeenCalled();
		expect(captureGuard.running).toBe(true);
	});

	it('stops and saves every capture when the user leaves, and says whether all ended', async () => {
		const unregister: Array<() => void> = [];
		const recording = vi.fn(async () => unregister[0]());
		const live = vi.fn(async () => unregister[1]());
		unregister.push(captureGuard.register({ kind: 'recording', stopAndSave: recording }));
		unregister.push(captureGuard.register({ kind: 'live', stopAndSave: live }));
		const answer = captureGuard.confirmLeave('signout');
		captureGuard.respond(true);
		expect(await answer).toBe(true);
		expect([recording.mock.calls.length, live.mock.calls.length]).toEqual([1, 1]);
		expect(captureGuard.running).toBe(false);
	});

	it('stays when a capture could not be stopped (the host still records)', async () => {
		captureGuard.register({ kind: 'recording', stopAndSave: async () => {} });
		const answer = captureGuard.confirmLeave('navigate');
		captureGuard.respond(true);
		expect(await answer).toBe(false);
	});
});
