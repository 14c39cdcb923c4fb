// Clean-up of a fragmented MPEG-4 recording joined from media-recorder chunks.
// The desktop web view's recorder (WebKitGTK with GStreamer) repeats some
// top-level boxes: the file type box at the start and, at stop, the last
// fragment's header; and when its stop races the muxer the last header comes
// without its data. Players then read samples at the wrong offsets. Dropping
// exact repeats and headers left without data gives a file every decoder
// reads; a file without these faults comes back unchanged.

interface Box {
	type: string;
	start: number;
	end: number;
}

function readBoxes(bytes: Uint8Array): Box[] | null {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	const boxes: Box[] = [];
	let offset = 0;
	while (offset + 8 <= bytes.length) {
		let size = view.getUint32(offset);
		const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8));
		if (size === 1) {
			if (offset + 16 > bytes.length) return null;
			const large = view.getBigUint64(offset + 8);
			if (large > BigInt(bytes.length - offset)) return null;
			size = Number(large);
		} else if (size === 0) {
			size = bytes.length - offset;
		}
		if (size < 8 || offset + size > bytes.length) return null;
		boxes.push({ type, start: offset, end: offset + size });
		offset += size;
	}
	return offset === bytes.length ? boxes : null;
}

function sameBytes(bytes: Uint8Array, a: Box, b: Box): boolean {
	if (a.end - a.start !== b.end - b.start) return false;
	for (let i = 0; i < a.end - a.start; i++) {
		if (bytes[a.start + i] !== bytes[b.start + i]) return false;
	}
	return true;
}

/**
 * The recording without repeated boxes and without fragment headers that have
 * no data after them. Anything that does not read as a sequence of MPEG-4
 * boxes, or has no fragments, is returned as it is.
 */
export function repairFragmentedMp4(bytes: Uint8Array<ArrayBuffer>): Uint8Array<ArrayBuffer> {
	const boxes = readBoxes(bytes);
	if (!boxes || boxes[0]?.type !== 'ftyp' || !boxes.some((b) => b.type === 'moof')) return bytes;
	const kept: Box[] = [];
	for (const box of boxes) {
		const last = kept[kept.length - 1];
		if (last && sameBytes(bytes, last, box)) continue;
		if (last && last.type === 'moof' && box.type === 'moof') kept.pop();
		kept.push(box);
	}
	if (kept[kept.length - 1]?.type === 'moof') kept.pop();
	if (kept.length === boxes.length) return bytes;
	const out = new Uint8Array(kept.reduce((sum, b) => sum + b.end - b.start, 0));
	let at = 0;
	for (const box of kept) {
		out.set(bytes.subarray(box.start, box.end), at);
		at += box.end - box.start;
	}
	return out;
}

export const isMp4Type = (type: string) => /^(audio|video)\/mp4\b/i.test(type.trim());
