// Small HTTP helpers shared by the route files.
import { gzipSync } from "node:zlib";

/** An error answer: the body is {"detail": detail}. */
export class HttpError extends Error {
  constructor(status, detail, extra = {}) {
    super(
      typeof detail === "string"
        ? detail
        : (detail?.message ?? `HTTP ${status}`),
    );
    this.status = status;
    this.body = { detail, ...extra };
  }
}

export const notFound = (what = "Not found") => new HttpError(404, what);
export const badRequest = (what) => new HttpError(400, what);
export const forbidden = (what = "Forbidden") => new HttpError(403, what);

/** A reply with a status, an optional JSON body (null: no content) and extra headers. */
export function reply(status, body = null, headers = {}) {
  return { status, body, headers, __reply: true };
}

export const noContent = () => reply(204);

/**
 * A streamed answer: `run(response, cors)` writes the head and the body
 * itself (text streamed in chunks, for example).
 */
export function streamed(run) {
  return { __stream: true, run };
}

/** A binary answer: `body` is a Buffer or an iterable of Buffers. */
export function binary(status, body, headers = {}) {
  return { status, body, headers, __binary: true };
}

// Whole transcript contents are saved at once: a 3-hour one is a few megabytes.
export async function readBody(request, limit = 32 * 1024 * 1024) {
  const type = request.headers["content-type"] ?? "";
  if (type.startsWith("multipart/form-data"))
    return readMultipart(request, type);
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, "Request body too large");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (text.trim() === "") return null;
  if (type.includes("application/json") || /^[\s]*[{[]/.test(text)) {
    try {
      return JSON.parse(text);
    } catch {
      throw new HttpError(400, "Invalid JSON body");
    }
  }
  return text;
}

/**
 * A multipart body as an object: text fields as strings, files as
 * {filename, type, size} with the bytes in a non-enumerable `bytes` (so that
 * logged requests stay small).
 */
async function readMultipart(request, type, limit = 200 * 1024 * 1024) {
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, "Request body too large");
    chunks.push(chunk);
  }
  let form;
  try {
    form = await new Response(Buffer.concat(chunks), {
      headers: { "content-type": type },
    }).formData();
  } catch {
    throw new HttpError(400, "Invalid multipart body");
  }
  const body = {};
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      body[name] = value;
    } else {
      const file = { filename: value.name, type: value.type, size: value.size };
      Object.defineProperty(file, "bytes", {
        value: Buffer.from(await value.arrayBuffer()),
        enumerable: false,
      });
      body[name] = file;
    }
  }
  return body;
}

/**
 * Answers from this size on are sent gzip-compressed to a client that accepts
 * it, as a real service's web server does (`STANDIN_GZIP=0` sends them plain).
 */
const GZIP_FROM_BYTES = 1024;

export function acceptsGzip(request) {
  if (process.env.STANDIN_GZIP === "0") return false;
  return /(^|[\s,])gzip($|[\s,;])/i.test(request.headers["accept-encoding"] ?? "");
}

export function sendJson(response, status, body, headers = {}, gzip = false) {
  if (status === 204 || body === null || body === undefined) {
    response.writeHead(status, headers);
    response.end();
    return;
  }
  const text = JSON.stringify(body);
  if (gzip && text.length >= GZIP_FROM_BYTES) {
    // Level 1: the stand-in's own time matters more than the last bytes.
    const packed = gzipSync(text, { level: 1 });
    response.writeHead(status, {
      "Content-Type": "application/json; charset=utf-8",
      "Content-Encoding": "gzip",
      "Content-Length": packed.length,
      ...headers,
      Vary: headers.Vary ? `${headers.Vary}, Accept-Encoding` : "Accept-Encoding",
    });
    response.end(packed);
    return;
  }
  response.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    ...headers,
  });
  response.end(text);
}

/** Required fields of a JSON body, as a 422 like the real service. */
export function requireFields(body, ...names) {
  if (!body || typeof body !== "object")
    throw new HttpError(422, "Corps de requête invalide");
  for (const name of names) {
    if (body[name] === undefined || body[name] === null || body[name] === "") {
      throw new HttpError(422, `Champ manquant : ${name}`);
    }
  }
}
