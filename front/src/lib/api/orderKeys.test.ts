// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { orderKeyBetween, orderKeysBetween } from './orderKeys';

describe('order keys', () => {
	it.each([
		[null, null, 'a0'],
		['a0', null, 'a1'],
		['a0', 'a1', 'a0V'],
		[null, 'a0', 'Zz'],
		['a1', 'a2', 'a1V'],
		['az', null, 'b00'],
		['Zz', 'a0', 'ZzV']
	])('between %s and %s is %s', (a, b, expected) => {
		expect(orderKeyBetween(a, b)).toBe(expected);
	});

	it('spreads n keys that sort between their bounds', () => {
		const keys = orderKeysBetween('a0', 'a1', 5);
		expect(keys).toHaveLength(5);
		expect([...keys].sort()).toEqual(keys);
		expect(keys[0] > 'a0' && keys[4] < 'a1').toBe(true);
		expect(orderKeysBetween(null, null, 3)).toEqual(['a0', 'a1', 'a2']);
	});

	it.each([
		['a1', 'a0', 'a1 >= a0'],
		['a0', 'a0', 'a0 >= a0'],
		['!0', null, 'invalid order key head: !'],
		['a', null, 'invalid order key: a'],
		['A00000000000000000000000000', null, 'invalid order key: A00000000000000000000000000'],
		['a10', null, 'invalid order key: a10']
	])('(%s, %s) fails with "%s"', (a, b, message) => {
		expect(() => orderKeyBetween(a, b)).toThrow(message);
	});
});
