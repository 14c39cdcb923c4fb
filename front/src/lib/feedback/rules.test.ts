// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { canSend, cleanCategories, feedbackBody, feedbackTranscript, ratingLabel } from './rules';

describe('canSend', () => {
	it.each([
		['GENERAL without stars', 'GENERAL', -1, false, false],
		['GENERAL with one star', 'GENERAL', 1, false, true],
		['GENERAL with five stars', 'GENERAL', 5, false, true],
		['GENERAL with an impossible rating', 'GENERAL', 6, false, false],
		['another category without stars', 'BUG', -1, false, true],
		['no category', null, 4, false, false],
		['while sending', 'BUG', -1, true, false]
	])('%s', (_, category, rating, sending, expected) => {
		expect(canSend(category, rating, sending)).toBe(expected);
	});
});

describe('ratingLabel', () => {
	it.each([
		[0, ''],
		[1, 'Mauvais'],
		[2, 'Pas top'],
		[3, 'Moyen'],
		[4, 'Très bien'],
		[5, 'Excellent !'],
		[6, '']
	])('%i → %j', (rating, label) => expect(ratingLabel(rating)).toBe(label));
});

describe('what is sent', () => {
	it.each([
		['/t/abc', 'abc', 'abc'],
		['/share/abc', 'abc', 'abc'],
		['/dashboard', 'abc', null],
		['/teams/t', 'abc', null]
	])('on %s the transcript is %j', (path, open, expected) => {
		expect(feedbackTranscript(path, open)).toBe(expected);
	});

	it('sends -1 without stars and the comment as typed', () => {
		expect(feedbackBody('BUG', 0, '', null)).toEqual({
			category: 'BUG',
			rating: -1,
			comment: '',
			transcription_identifier: null
		});
		expect(feedbackBody('GENERAL', 4, 'Top', 'x').rating).toBe(4);
	});

	it('keeps well-formed categories', () => {
		expect(
			cleanCategories([
				{ name: 'GENERAL', value: 'Général' },
				{ name: 'BUG' },
				{ value: 'x' },
				null
			])
		).toEqual([
			{ name: 'GENERAL', value: 'Général' },
			{ name: 'BUG', value: 'BUG' }
		]);
		expect(cleanCategories({})).toEqual([]);
	});
});
