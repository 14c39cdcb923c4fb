// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
	isPasswordLengthValid,
	isPasswordNumberValid,
	isPasswordUpperCaseValid,
	isPasswordValid
} from './password';

describe('password rules', () => {
	it.each([
		// password, length, capital, digit
		['Abcdefg1', true, true, true],
		['abcdefg1', true, false, true],
		['Abcdefgh', true, true, false],
		['Ab1x', false, true, true],
		['', false, false, false],
		['ABCDEFG1', true, true, true],
		['Abcdéfg1', true, true, true],
		['Ébcdefg1', true, false, true],
		['Abcdefg١', true, true, false]
	])('%j: length %s, capital %s, digit %s', (password, length, capital, digit) => {
		expect(isPasswordLengthValid(password)).toBe(length);
		expect(isPasswordUpperCaseValid(password)).toBe(capital);
		expect(isPasswordNumberValid(password)).toBe(digit);
		expect(isPasswordValid(password)).toBe(length && capital && digit);
	});
});
