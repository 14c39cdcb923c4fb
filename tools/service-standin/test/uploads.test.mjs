import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { promisify } from "node:util";
import { tmpdir } from "node:os";
import { join } from "node:path";

const run = promisify(execFile);
import { startStandin } from "../testing/helpers.mjs";

let s;
let token;
before(async () => {
  s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  token = await s.token();
});

async function upload(name, bytes, type = "audio/mpeg", auth = token) {
  const form = new FormData();
  form.append("file", new Blob([bytes], { type }), name);
  const response = await fetch(`${s.base}/api/file`, {
    method: "POST",
    headers: auth ? { Authorization: `Bearer ${auth}` } : {},
    body: form,
  });
  return {
    status: response.status,
    data: await response.json().catch(() => null),
  };
}

const create = (body, auth = token) =>
  s.call("POST", "/new_transcription", { token: auth, body });

/** Waits for a condition, polling (no fixed sleep). */
async function until(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe("file upload and discard", () => {
  it('stores a multipart "file" under its name, keeps its bytes and discards it', async () => {
    const bytes = Buffer.from("ID3 fake mp3 bytes");
    const answer = await upload("dossier/réunion.final.mp3", bytes);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.data, {
      file_name: "réunion.final.mp3",
      size: bytes.length,
    });

    const stored = await s.call(
      "GET",
      `/__control/uploads/demo@norvane.test/${encodeURIComponent("réunion.final.mp3")}`,
    );
    assert.equal(
      Buffer.from(stored.data.base64, "base64").toString(),
      bytes.toString(),
    );

    const discard = (name) =>
      s.call("DELETE", "/api/file", { token, body: { file_name: name } });
    assert.equal((await discard("réunion.final.mp3")).status, 204);
    assert.equal((await discard("réunion.final.mp3")).status, 404);
    const state = await s.call("GET", "/__control/uploads");
    assert.deepEqual(state.data.uploads, []);
    assert.deepEqual(state.data.discarded, [
      { email: "demo@norvane.test", file_name: "réunion.final.mp3" },
    ]);
  });

  it("refuses a missing file, an empty file and an unknown token", async () => {
    const noFile = await s.call("POST", "/file", {
      token,
      body: { file_name: "x" },
    });
    assert.equal(noFile.status, 422);
    assert.equal((await upload("vide.wav", Buffer.alloc(0))).status, 422);
    assert.equal(
      (await upload("a.wav", Buffer.from("x"), "audio/wav", "nope")).status,
      401,
    );
  });

  it("accepts a large body written in pieces", async () => {
    // 4 MiB in 64 KiB writes, as a browser streams a file.
    const size = 4 * 1024 * 1024;
    const boundary = "norvaneboundary";
    const head = Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="long.wav"\r\n` +
        "Content-Type: audio/wav\r\n\r\n",
    );
    const tail = Buffer.from(`\r\n--${boundary}--\r\n`);
    const body = Buffer.concat([head, Buffer.alloc(size, 1), tail]);
    const answer = await new Promise((resolve, reject) => {
      const req = request(`${s.base}/file`, {
        method: "POST",
        headers: {
          Authorization: `Bearer ${token}`,
          "Content-Type": `multipart/form-data; boundary=${boundary}`,
          "Content-Length": body.length,
        },
      });
      req.on("response", (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () =>
          resolve({ status: res.statusCode, data: JSON.parse(text) }),
        );
      });
      req.on("error", reject);
      let offset = 0;
      const writeMore = () => {
        while (offset < body.length) {
          const chunk = body.subarray(offset, offset + 65536);
          offset += chunk.length;
          if (!req.write(chunk)) return req.once("drain", writeMore);
        }
        req.end();
      };
      writeMore();
    });
    assert.deepEqual(answer, {
      status: 200,
      data: { file_name: "long.wav", size },
    });
  });
});

describe("new transcription", () => {
  it("creates a processing transcript from an upload, which completes and is pushed", async () => {
    await s.call("POST", "/__control/new-transcription", {
      body: { completeAfterMs: 200 },
    });
    const ws = await s.socket(token);
    await upload("point.mp3", Buffer.from("audio"));
    const events = [
      {
        type: "note",
        timestamp: 1.5,
        content: "Budget",
        created_at: "2026-03-01T10:00:00.000Z",
      },
    ];
    const answer = await create({
      context: "00:01.5 - Budget",
      events,
      team_id: null,
      file_name: "point.mp3",
      upload_id: null,
      folder_id: 20,
      num_spks: null,
      auto_action_id: 2,
      disable_vad: true,
      title: "Point budget",
      order: "a1",
    });
    assert.equal(answer.status, 200);
    const id = answer.data.transcription_identifier;
    assert.match(id, /^t\d+-[0-9a-f]{8}$/);

    const created = JSON.parse(await ws.next());
    assert.equal(created.type, "TRANSCRIPTION_CREATED");
    assert.equal(created.payload.identifier, id);
    assert.equal(created.payload.status, "processing");
    const stored = (await s.call("GET", `/__control/transcriptions/${id}`))
      .data;
    assert.deepEqual(
      {
        title: stored.title,
        folder_id: stored.folder_id,
        order: stored.order,
        context: stored.context,
        events: stored.events,
        auto_action_id: stored.auto_action_id,
        disable_vad: stored.disable_vad,
      },
      {
        title: "Point budget",
        folder_id: 20,
        order: "a1",
        context: "00:01.5 - Budget",
        events,
        auto_action_id: 2,
        disable_vad: true,
      },
    );
    // The upload is used up.
    assert.equal((await create({ file_name: "point.mp3" })).status, 404);

    const updated = JSON.parse(await ws.next());
    assert.equal(updated.type, "TRANSCRIPTION_UPDATED");
    assert.equal(updated.payload.identifier, id);
    assert.equal(updated.payload.status, "completed");
    assert.deepEqual(updated.payload.content.events, events);
    ws.close();
    const previews = await s.call("GET", "/users/me/transcriptions/previews", {
      token,
    });
    const inFolder = previews.data.folders.find(
      (f) => f.id === 20,
    ).transcriptions;
    assert.equal(inFolder.find((t) => t.identifier === id).status, "completed");
  });

  it("takes a draft made elsewhere once, and titles from the file name without extension", async () => {
    await s.call("POST", "/__control/uploads/draft", {
      body: { upload_id: "abc", file_name: "appel.client.m4a" },
    });
    const first = await create({
      upload_id: "abc",
      file_name: null,
      title: "  ",
    });
    assert.equal(first.status, 200);
    const stored = await s.call(
      "GET",
      `/__control/transcriptions/${first.data.transcription_identifier}`,
    );
    assert.equal(stored.data.title, "appel.client");
    const again = await create({ upload_id: "abc", file_name: null });
    assert.deepEqual(again, {
      status: 404,
      headers: again.headers,
      data: { detail: "Brouillon introuvable" },
    });
  });

  it("answers the failures it is told to, then works again; checks the destination", async () => {
    await upload("a.mp3", Buffer.from("audio"));
    const table = [
      [{ status: 445 }, 445, /indisponible/],
      [{ status: 404, detail: "Parti" }, 404, /^Parti$/],
      [{ status: 500, times: 1 }, 500, /Forced status 500/],
    ];
    for (const [rule, status, detail] of table) {
      await s.call("POST", "/__control/new-transcription", { body: rule });
      const answer = await create({ file_name: "a.mp3" });
      assert.equal(answer.status, status);
      assert.match(answer.data.detail, detail);
    }
    const cases = [
      [{ file_name: "a.mp3", team_id: 99 }, 403],
      [{ file_name: "a.mp3", folder_id: 21 }, 404],
      [{ file_name: "a.mp3", team_id: 10, folder_id: 20 }, 404],
      [{ file_name: "inconnu.mp3" }, 404],
      [{}, 400],
    ];
    for (const [body, status] of cases) {
      assert.equal((await create(body)).status, status, JSON.stringify(body));
    }
    const inTeam = await create({
      file_name: "a.mp3",
      team_id: 10,
      folder_id: 22,
    });
    assert.equal(inTeam.status, 200);
  });
});

/** `seconds` of a tone encoded by FFmpeg as the desktop records it (AAC in MPEG-4). */
// Made off the event loop: the stand-in under test runs in this process.
async function aacRecording(seconds) {
  const dir = await mkdtemp(join(tmpdir(), "standin-aac-"));
  try {
    const file = join(dir, "r.m4a");
    await run("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      `sine=frequency=440:duration=${seconds}`,
      "-ar",
      "48000",
      "-c:a",
      "aac",
      file,
    ]);
    return await readFile(file);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** `seconds` of 8 kHz 8-bit mono PCM in a WAV file. */
function wavRecording(seconds) {
  const data = Buffer.alloc(8000 * seconds, 128);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(8000, 28);
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

describe("the transcript of an upload lasts as long as its audio", () => {
  it("reads the length from the file; a file that is not audio gets the fallback", async () => {
    await s.call("POST", "/__control/new-transcription", {
      body: { completeAfterMs: 50 },
    });
    const cases = [
      ["reunion.m4a", await aacRecording(7), "audio/mp4", 7],
      ["appel.wav", wavRecording(3), "audio/wav", 3],
      ["bruit.mp3", Buffer.from("pas de l'audio"), "audio/mpeg", 60],
    ];
    for (const [name, bytes, type, seconds] of cases) {
      assert.equal((await upload(name, bytes, type)).status, 200);
      const created = await create({ file_name: name });
      const id = created.data.transcription_identifier;
      const doc = await until(async () => {
        const answer = await s.call("GET", `/users/me/transcription/${id}`, {
          token,
        });
        return answer.data.status === "completed" && answer.data;
      });
      assert.ok(
        Math.abs(doc.infos.duration.minutes * 60 - seconds) < 0.6,
        `${name}: ${doc.infos.duration.minutes} min`,
      );
      assert.ok(Math.abs(doc.content.metadatas.duration - seconds) < 0.1, name);
      const sentences = doc.content.segments.flatMap((seg) => seg.sentences);
      assert.ok(sentences.length > 0, name);
      const end = sentences.at(-1).end;
      assert.ok(
        end <= seconds + 0.1 && end > seconds * 0.6,
        `${name}: speech ends at ${end} s of ${seconds}`,
      );
      // Someone to rename, even in a few seconds.
      assert.equal(doc.content.metadatas.number_speakers, 2, name);
    }
  });
});

describe("quick actions", () => {
  it("lists the actions in order, with their type", async () => {
    const { status, data } = await s.call("GET", "/api/actions", { token });
    assert.equal(status, 200);
    assert.deepEqual(
      data.map((a) => [a.id, a.type, a.label]),
      [
        [1, "prompt", "Résumé de réunion"],
        [2, "prompt", "Actions à mener"],
        [3, "summary", "Compte rendu"],
      ],
    );
    assert.equal((await s.call("GET", "/actions")).status, 401);
  });
});
