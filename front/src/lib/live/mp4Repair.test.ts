// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isMp4Type, repairFragmentedMp4 } from './mp4Repair';

/** One box: 32-bit size, type, then `fill` bytes of `value`. */
function box(type: string, value = 0, fill = 4): Uint8Array {
	const out = new Uint8Array(8 + fill);
	new DataView(out.buffer).setUint32(0, out.length);
	for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
	out.fill(value, 8);
	return out;
}

const join = (...parts: Uint8Array[]) => {
	const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
	let at = 0;
	for (const p of parts) {
		out.set(p, at);
		at += p.length;
	}
	return out;
};

const ftyp = box('ftyp', 1);
const moov = box('moov', 2, 12);
const moof = (n: number) => box('moof', 10 + n);
const mdat = (n: number) => box('mdat', 100 + n, 20);

describe('fragmented MPEG-4 clean-up', () => {
	it.each([
		[
			'repeated file type box and repeated last fragment header',
			join(ftyp, ftyp, moov, moof(1), mdat(1), moof(2), moof(2), mdat(2)),
			join(ftyp, moov, moof(1), mdat(1), moof(2), mdat(2))
		],
		[
			'a header whose data never came, followed by the next fragment',
			join(ftyp, moov, moof(1), moof(2), mdat(2)),
			join(ftyp, moov, moof(2), mdat(2))
		],
		[
			'a last header without data',
			join(ftyp, moov, moof(1), mdat(1), moof(2)),
			join(ftyp, moov, moof(1), mdat(1))
		],
		[
			'identical data of two fragments is kept (their headers differ)',
			join(ftyp, moov, moof(1), mdat(7), moof(2), mdat(7)),
			join(ftyp, moov, moof(1), mdat(7), moof(2), mdat(7))
		]
	])('%s', (_name, input, expected) => {
		expect(Array.from(repairFragmentedMp4(input))).toEqual(Array.from(expected));
	});

	it('returns sound files, other formats and truncated data unchanged', () => {
		const sound = join(ftyp, moov, moof(1), mdat(1));
		const plain = join(ftyp, ftyp, moov, mdat(1)); // not fragmented
		const webm = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3, 4, 5]);
		const truncated = join(ftyp, ftyp, moov, moof(1), mdat(1)).subarray(0, 60);
		for (const input of [sound, plain, webm, truncated, new Uint8Array()]) {
			expect(repairFragmentedMp4(input)).toBe(input);
		}
	});

	it('reads 64-bit box sizes', () => {
		const large = new Uint8Array(24);
		const view = new DataView(large.buffer);
		view.setUint32(0, 1);
		large.set([0x6d, 0x64, 0x61, 0x74], 4); // mdat
		view.setBigUint64(8, 24n);
		const input = join(ftyp, moov, moof(1), large, moof(2));
		expect(Array.from(repairFragmentedMp4(input))).toEqual(
			Array.from(join(ftyp, moov, moof(1), large))
		);
	});

	it.each([
		['audio/mp4', true],
		['audio/mp4; codecs=mp4a', true],
		['video/mp4;codecs=avc1', true],
		['audio/webm;codecs=opus', false],
		['audio/mpeg', false]
	])('%s is MPEG-4: %s', (type, expected) => {
		expect(isMp4Type(type)).toBe(expected);
	});
});
