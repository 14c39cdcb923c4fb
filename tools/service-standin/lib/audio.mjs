// Transcript audio: a synthetic WAV (8 kHz, 8-bit mono) made on demand for
// any byte range, so the 3-hour transcript needs no file. Links are signed
// and expire like the service's storage links.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";

export const SAMPLE_RATE = 8000;
const HEADER_BYTES = 44;
const LINK_LIFETIME_MS = 6 * 3600 * 1000;
const secret = randomBytes(32);
let publicOrigin = "http://localhost:8787";

/** Where clients reach this server (set once listening). */
export function setPublicOrigin(origin) {
  publicOrigin = origin.replace(/\/$/, "");
}

const sign = (identifier, expires) =>
  createHmac("sha256", secret)
    .update(`${identifier}\n${expires}`)
    .digest("base64url");

/** The signed link of a completed transcript's audio; null without one. */
export function audioLinkOf(t) {
  if (t.audio_link) return t.audio_link;
  if (t.status !== "completed" || !(t.duration > 0)) return null;
  // Same link for an hour, so two reads of a document compare equal.
  const hour = Math.ceil(Date.now() / 3600000) * 3600000;
  const expires = hour + LINK_LIFETIME_MS;
  const name = encodeURIComponent(t.identifier);
  return `${publicOrigin}/audio/${name}.wav?expires=${expires}&signature=${sign(t.identifier, expires)}`;
}

export function validSignature(identifier, expires, signature) {
  if (!/^\d+$/.test(expires ?? "") || Number(expires) < Date.now())
    return false;
  const expected = Buffer.from(sign(identifier, expires));
  const given = Buffer.from(String(signature ?? ""));
  return expected.length === given.length && timingSafeEqual(expected, given);
}

export const wavSize = (seconds) =>
  HEADER_BYTES + Math.round(seconds * SAMPLE_RATE);

function header(dataBytes) {
  const h = Buffer.alloc(HEADER_BYTES);
  h.write("RIFF", 0);
  h.writeUInt32LE(36 + dataBytes, 4);
  h.write("WAVEfmt ", 8);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); // PCM
  h.writeUInt16LE(1, 22); // mono
  h.writeUInt32LE(SAMPLE_RATE, 24);
  h.writeUInt32LE(SAMPLE_RATE, 28);
  h.writeUInt16LE(1, 32);
  h.writeUInt16LE(8, 34);
  h.write("data", 36);
  h.writeUInt32LE(dataBytes, 40);
  return h;
}

// A tone whose pitch changes every second, so a seek is audible.
function sample(index) {
  const second = Math.floor(index / SAMPLE_RATE);
  const frequency = 220 + (second % 5) * 55;
  const value = Math.sin((2 * Math.PI * frequency * index) / SAMPLE_RATE);
  return 128 + Math.round(value * 40);
}

/** Bytes [from, to] (inclusive) of the whole file, in chunks. */
export function* wavRange(seconds, from, to) {
  const total = wavSize(seconds);
  const head = header(total - HEADER_BYTES);
  let at = from;
  const last = Math.min(to, total - 1);
  while (at <= last) {
    const end = Math.min(last, at + 65535);
    const chunk = Buffer.alloc(end - at + 1);
    for (let i = at; i <= end; i++) {
      chunk[i - at] = i < HEADER_BYTES ? head[i] : sample(i - HEADER_BYTES);
    }
    yield chunk;
    at = end + 1;
  }
}

/** A separate WAV file of [start, end] seconds of the audio. */
export function wavExcerpt(seconds, start, end) {
  const from = Math.max(0, Math.min(seconds, start));
  const to = Math.max(from, Math.min(seconds, end));
  const first = Math.round(from * SAMPLE_RATE);
  const count = Math.round(to * SAMPLE_RATE) - first;
  const body = Buffer.alloc(count);
  for (let i = 0; i < count; i++) body[i] = sample(first + i);
  return Buffer.concat([header(count), body]);
}

/**
 * A single "bytes=" range of a file of `size` bytes: {start, end} or null
 * when absent; "unsatisfiable" when it lies outside the file.
 */
export function parseRange(header, size) {
  if (!header) return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === "" && match[2] === "")) return null;
  let start;
  let end;
  if (match[1] === "") {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === "" ? size - 1 : Math.min(size - 1, Number(match[2]));
  }
  if (start >= size || start > end) return "unsatisfiable";
  return { start, end };
}
