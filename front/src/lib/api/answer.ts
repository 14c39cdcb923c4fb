// An answer of the service read whole: its status and its JSON body (null when
// empty or not JSON).

export interface ApiAnswer {
	status: number;
	ok: boolean;
	data: unknown;
}

function parsed(text: string): unknown {
	if (text.trim() === '') return null;
	try {
		return JSON.parse(text);
	} catch {
		return null;
	}
}

export async function readAnswer(response: Response): Promise<ApiAnswer> {
	const data = response.status === 204 ? null : parsed(await response.text());
	return { status: response.status, ok: response.ok, data };
}

/** The same from the answer's text. */
export function answerFromText(status: number, ok: boolean, text: string): ApiAnswer {
	return { status, ok, data: status === 204 ? null : parsed(text) };
}

// Chromium decodes a large piece much more slowly than the same bytes in small
// slices, and joins the resulting strings more slowly too (a worker is handed
// pieces of up to 500 KB: twice the page's time for the whole answer).
const SLICE = 32 * 1024;

/**
 * An answer's text decoded piece by piece as its bytes come (UTF-8, as
 * `Response.text` reads them: a character split between two pieces is whole).
 */
export class TextPieces {
	private decoder = new TextDecoder();
	private pieces: string[] = [];

	add(bytes: ArrayBuffer): void {
		const all = new Uint8Array(bytes);
		for (let at = 0; at < all.length; at += SLICE) {
			this.pieces.push(this.decoder.decode(all.subarray(at, at + SLICE), { stream: true }));
		}
	}

	finish(): string {
		this.pieces.push(this.decoder.decode());
		const text = this.pieces.join('');
		this.pieces = [];
		return text;
	}
}
