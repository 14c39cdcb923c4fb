// Reads a streamed answer: UTF-8 decoded incrementally, so a character split
// across two chunks arrives whole in the later one.
export interface StreamedAnswer {
	text: string;
	chunks: number;
}

export async function readTextStream(
	body: ReadableStream<Uint8Array>,
	onChunk: (text: string) => void
): Promise<StreamedAnswer> {
	const decoder = new TextDecoder('utf-8');
	const reader = body.getReader();
	let text = '';
	let chunks = 0;
	const deliver = (piece: string) => {
		if (piece === '') return;
		text += piece;
		chunks += 1;
		onChunk(piece);
	};
	try {
		for (;;) {
			const { done, value } = await reader.read();
			if (done) break;
			deliver(decoder.decode(value, { stream: true }));
		}
		deliver(decoder.decode());
	} finally {
		reader.releaseLock();
	}
	return { text, chunks };
}
