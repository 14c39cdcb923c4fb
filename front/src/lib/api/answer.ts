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

/** The same from the answer's raw bytes (UTF-8, as `Response.text` reads them). */
export function answerFromBytes(status: number, ok: boolean, bytes: ArrayBuffer): ApiAnswer {
	const data = status === 204 ? null : parsed(new TextDecoder().decode(bytes));
	return { status, ok, data };
}
