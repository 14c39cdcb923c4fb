import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { WebSocket } from "ws";
import { startStandin } from "../testing/helpers.mjs";
import { LIVE_MODEL } from "../routes/live.mjs";

let s;
before(async () => {
  s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(() => s.call("POST", "/__control/reset"));

/** Opens a live socket; collects messages and the close code. */
function liveSocket(url) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const received = [];
    const waiters = [];
    ws.closed = new Promise((res) => ws.once("close", (code) => res(code)));
    ws.on("message", (data) => {
      received.push(JSON.parse(String(data)));
      while (waiters.length) waiters.shift()();
    });
    ws.next = () =>
      new Promise((res) => {
        if (received.length) return res(received.shift());
        waiters.push(() => res(received.shift()));
      });
    ws.once("open", () => resolve(ws));
    ws.once("error", reject);
  });
}

async function openSession(token) {
  const { status, data } = await s.call(
    "POST",
    "/api/live-transcriptions/session",
    {
      token,
      body: { context: "" },
    },
  );
  assert.equal(status, 200);
  return data;
}

async function finalize(token, id, fields, audio) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  if (audio)
    form.append(
      "audio_file",
      new Blob([audio], { type: "audio/webm" }),
      "live-1.webm",
    );
  const response = await fetch(
    `${s.base}/live-transcriptions/session/${id}/finalize`,
    {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: form,
    },
  );
  return { status: response.status, data: await response.json() };
}

describe("live transcription", () => {
  it("serves the glossary and opens a session pointing at its own socket", async () => {
    const token = await s.token();
    const glossary = await s.call("GET", "/api/glossary", { token });
    assert.deepEqual(
      glossary.data.map(({ word, definition }) => ({ word, definition })),
      [
      { word: "Atlas", definition: "client principal" },
      { word: "Hebdo", definition: "" },
      ],
    );
    const session = await openSession(token);
    assert.equal(session.model, LIVE_MODEL);
    assert.equal(session.remaining_live_transcription_seconds_today, 3600);
    assert.equal(session.max_duration_seconds, 3600);
    assert.match(
      session.ws_url,
      new RegExp(`^ws://127\\.0\\.0\\.1:${s.port}/`),
    );
    assert.ok(session.token && session.session_identifier);
  });

  it('streams words for audio, commits them with a language and answers the end with "finished"', async () => {
    const token = await s.token();
    await s.call("POST", "/__control/live/usage", { body: { wordEvery: 2 } });
    const session = await openSession(token);
    const ws = await liveSocket(session.ws_url);
    ws.send(
      JSON.stringify({
        token: session.token,
        model: session.model,
        vocab: ["Norvane"],
      }),
    );
    for (let i = 0; i < 4; i++) ws.send(Buffer.alloc(100, i));
    assert.deepEqual(await ws.next(), {
      tokens: [{ text: " Bonjour", is_committed: false }],
      finished: false,
    });
    assert.deepEqual(await ws.next(), {
      tokens: [
        { text: " Bonjour", is_committed: true, language: "fr" },
        { text: " à", is_committed: false },
      ],
      finished: false,
    });
    ws.send("");
    assert.deepEqual(await ws.next(), {
      tokens: [{ text: " à", is_committed: true, language: "fr" }],
      finished: true,
    });
    const state = await s.call("GET", "/__control/live");
    assert.deepEqual(
      {
        binary: state.data.sessions[0].binaryMessages,
        bytes: state.data.sessions[0].audioBytes,
        vocab: state.data.sessions[0].first.vocab,
        end: state.data.sessions[0].endReceived,
      },
      { binary: 4, bytes: 400, vocab: ["Norvane"], end: true },
    );
    ws.close();
  });

  it("closes with the service codes: bad configuration, bad token, unknown session, on request", async () => {
    const token = await s.token();
    const cases = [
      { first: (x) => "not json", code: 4000 },
      {
        first: (x) => JSON.stringify({ token: x.token, model: "other" }),
        code: 4000,
      },
      {
        first: (x) => JSON.stringify({ token: "wrong", model: x.model }),
        code: 4001,
      },
    ];
    for (const { first, code } of cases) {
      const session = await openSession(token);
      const ws = await liveSocket(session.ws_url);
      ws.send(first(session));
      assert.equal(await ws.closed, code);
    }
    const session = await openSession(token);
    const unknown = await liveSocket(
      session.ws_url.replace(/[^/]+$/, "live-nope"),
    );
    assert.equal(await unknown.closed, 4004);

    const ws = await liveSocket(session.ws_url);
    ws.send(JSON.stringify({ token: session.token, model: session.model }));
    await new Promise((r) => setTimeout(r, 50));
    const closed = await s.call("POST", "/__control/live/close", {
      body: { code: 4002 },
    });
    assert.equal(closed.data.closed, 1);
    assert.equal(await ws.closed, 4002);
  });

  it("finalises once from multipart: creates a transcript and lowers the allowance", async () => {
    const token = await s.token();
    const session = await openSession(token);
    const id = session.session_identifier;
    const audio = Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3, 0xff]);
    const done = await finalize(
      token,
      id,
      {
        text: "Bonjour à\ntous",
        duration_seconds: "12.4",
        detected_language: "fr",
      },
      audio,
    );
    assert.equal(done.status, 200);
    assert.equal(
      done.data.remaining_live_transcription_seconds_today,
      3600 - 13,
    );
    const usage = await s.call("GET", "/api/subscription/me", { token });
    assert.equal(usage.data.remaining_live_transcription_seconds_today, 3587);

    const created = await s.call("GET", "/__control/live");
    assert.deepEqual(created.data.sessions[0].finalized, {
      text: "Bonjour à\ntous",
      duration_seconds: "12.4",
      detected_language: "fr",
      audio: {
        filename: "live-1.webm",
        type: "audio/webm",
        size: audio.length,
      },
    });
    const stored = await s.call("GET", `/__control/live/${id}/audio`);
    assert.deepEqual(Buffer.from(stored.data.base64, "base64"), audio);

    const again = await finalize(token, id, {
      text: "x",
      duration_seconds: "1",
    });
    assert.equal(again.status, 409);
  });

  it("discards an empty session without a transcript or a charge; refuses when nothing is left", async () => {
    const token = await s.token();
    const session = await openSession(token);
    const discarded = await s.call(
      "POST",
      `/api/live-transcriptions/session/${session.session_identifier}/finalize`,
      {
        token,
        body: { text: "", duration_seconds: 0, detected_language: null },
      },
    );
    assert.equal(discarded.status, 200);
    assert.deepEqual(discarded.data, {
      remaining_live_transcription_seconds_today: 3600,
      transcription_identifier: null,
    });
    await s.call("POST", "/__control/live/usage", { body: { seconds: 0 } });
    const refused = await s.call("POST", "/api/live-transcriptions/session", {
      token,
      body: { context: "" },
    });
    assert.equal(refused.status, 402);
  });
});
