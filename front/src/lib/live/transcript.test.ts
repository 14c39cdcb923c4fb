// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	buildVocabulary,
	closeMessage,
	countdownSeconds,
	displayPieces,
	formatRemaining,
	liveFileName,
	pillTone,
	sessionDuration,
	transcriptText,
	type LiveToken
} from './transcript';

const tok = (text: string, is_committed = true): LiveToken => ({ text, is_committed });

describe('transcript text', () => {
	it.each([
		[[' Bonjour', ' à', '<|end|>', ' tous'], 'Bonjour à\ntous'],
		[['<|end|>', '<|end|>', '  Salut', '<|end|>', '<|end|>', '\tça', ' va'], 'Salut\nça va'],
		[[' ', ' Un', ',', ' deux'], 'Un, deux'],
		[[], '']
	])('%j → %j', (texts, expected) => {
		expect(transcriptText(texts.map((t) => tok(t)))).toBe(expected);
	});

	it('shows breaks and trimmed line starts, provisional words marked', () => {
		const pieces = displayPieces(
			[tok(' Bonjour'), tok(' à'), tok('<|end|>')],
			[tok(' tous', false)]
		);
		expect(pieces.map((p) => (p.kind === 'break' ? '⏎' : [p.text, p.provisional]))).toEqual([
			['Bonjour', false],
			[' à', false],
			'⏎',
			['tous', true]
		]);
	});
});

describe('vocabulary', () => {
	it('puts the fixed terms first, then word or "word: definition", trimmed and unique', () => {
		expect(
			buildVocabulary([
				{ word: ' Atlas ', definition: ' client principal ' },
				{ word: 'Hebdo', definition: '' },
				{ word: '  ', definition: 'ignoré' },
				{ word: 'Norvane', definition: null },
				{ word: 'Hebdo', definition: '   ' }
			])
		).toEqual(['Norvane', 'quorvel', 'Atlas: client principal', 'Hebdo']);
		expect(buildVocabulary(null)).toEqual(['Norvane', 'quorvel']);
	});
});

describe('close codes', () => {
	it.each([
		[4000, null, 'Configuration live invalide.'],
		[4001, 'autre', 'Le token live est invalide ou expiré.'],
		[4002, null, 'Solde insuffisant pour la transcription live.'],
		[4004, null, 'Projet de transcription live introuvable.'],
		[
			1006,
			'La connexion live a rencontré une erreur.',
			'La connexion live a rencontré une erreur.'
		],
		[1006, null, 'La connexion live a été interrompue.']
	])('%i (current error %j) → %j', (code, current, expected) => {
		expect(closeMessage(code, current)).toBe(expected);
	});
});

describe('remaining time', () => {
	it.each([
		[0, '00:00', 'critical'],
		[10, '00:10', 'critical'],
		[11, '00:11', 'low'],
		[60, '01:00', 'low'],
		[61, '01:01', 'normal'],
		[3599, '59:59', 'normal'],
		[3600, '1:00:00', 'normal'],
		[37230.9, '10:20:30', 'normal']
	])('%d s → %s, %s', (seconds, shown, tone) => {
		expect(formatRemaining(seconds)).toBe(shown);
		expect(pillTone(seconds)).toBe(tone);
	});

	it('counts down whole seconds from the daily allowance, never below zero', () => {
		expect(countdownSeconds(90, 0)).toBe(90);
		expect(countdownSeconds(90, 250)).toBe(89);
		expect(countdownSeconds(90, 1000)).toBe(89);
		expect(countdownSeconds(90, 1001)).toBe(88);
		expect(countdownSeconds(5, 9000)).toBe(0);
		expect(sessionDuration(12500, 90)).toBe(12.5);
		expect(sessionDuration(120000, 90)).toBe(90);
	});
});

describe('file name', () => {
	it.each([
		['audio/webm;codecs=opus', 'webm'],
		['audio/ogg;codecs=opus', 'ogg'],
		['audio/wav', 'wav'],
		['audio/mpeg', 'mp3'],
		['audio/mp4', 'm4a'],
		['audio/aac', 'aac'],
		['', 'webm']
	])('%s → .%s', (type, ext) => {
		expect(liveFileName(type, 1700000000123)).toBe(`live-1700000000123.${ext}`);
	});
});
