import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startStandin } from "../testing/helpers.mjs";

let s;
let token;
before(async () => {
  s = await startStandin();
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  token = await s.token();
});

const raw = async (path, headers = {}) => {
  const response = await fetch(s.base + path, {
    headers: { Authorization: `Bearer ${token}`, ...headers },
  });
  return {
    status: response.status,
    headers: response.headers,
    bytes: Buffer.from(await response.arrayBuffer()),
  };
};

const documentOf = async (id) =>
  (await s.call("GET", `/users/me/transcription/${id}`, { token })).data;

describe("saving a transcript", () => {
  it("stores the content and pushes it with the identifier", async () => {
    const ws = await s.socket(token);
    const doc = await documentOf("demo-reunion-equipe");
    doc.content.segments[0].sentences[0].text = "Modifié.";
    const put = await s.call(
      "PUT",
      "/users/me/transcription/demo-reunion-equipe",
      {
        token,
        body: { content: doc.content },
      },
    );
    assert.equal(put.status, 200);
    let message;
    do message = JSON.parse(await ws.next());
    while (message.payload.identifier !== "demo-reunion-equipe");
    ws.close();
    assert.equal(message.type, "TRANSCRIPTION_UPDATED");
    assert.equal(
      message.payload.content.segments[0].sentences[0].text,
      "Modifié.",
    );
    const again = await documentOf("demo-reunion-equipe");
    assert.equal(again.content.segments[0].sentences[0].text, "Modifié.");
  });

  it("refuses a malformed content, and any change to a read-only team transcript", async () => {
    const bad = await s.call(
      "PUT",
      "/users/me/transcription/demo-reunion-equipe",
      {
        token,
        body: { content: { segments: "non" } },
      },
    );
    assert.equal(bad.status, 422);
    for (const body of [
      { content: { segments: [] } },
      { infos: { title: "X" } },
    ]) {
      const refused = await s.call(
        "PUT",
        "/users/me/transcription/team-lecture-seule",
        {
          token,
          body,
        },
      );
      assert.equal(refused.status, 403);
    }
  });
});

describe("transcript audio", () => {
  it("serves the signed link in ranges and refuses a forged one", async () => {
    const doc = await documentOf("demo-reunion-equipe");
    const link = new URL(doc.audio_link);
    const path = link.pathname + link.search;
    const whole = await raw(path);
    assert.equal(whole.status, 200);
    assert.equal(whole.headers.get("content-type"), "audio/wav");
    assert.equal(whole.bytes.subarray(0, 4).toString(), "RIFF");
    assert.equal(whole.bytes.length, 44 + 330 * 8000);
    const part = await raw(path, { Range: "bytes=1000-1999" });
    assert.equal(part.status, 206);
    assert.equal(
      part.headers.get("content-range"),
      `bytes 1000-1999/${whole.bytes.length}`,
    );
    assert.deepEqual(part.bytes, whole.bytes.subarray(1000, 2000));
    const tail = await raw(path, { Range: "bytes=-10" });
    assert.deepEqual(tail.bytes, whole.bytes.subarray(-10));
    assert.equal((await raw(path, { Range: "bytes=99999999-" })).status, 416);
    const forged = path.replace(/signature=[^&]+/, "signature=abc");
    assert.equal((await raw(forged)).status, 403);
    const other = path.replace("demo-reunion-equipe", "demo-seminaire-3h");
    assert.equal((await raw(other)).status, 403);
  });

  it("cuts one turn's audio for an editor, not for a read-only member", async () => {
    const cut = await fetch(
      s.base + "/api/debug/audio-segment/demo-reunion-equipe",
      {
        method: "POST",
        headers: {
          Authorization: `Bearer ${token}`,
          "Content-Type": "application/json",
        },
        body: JSON.stringify({ start_time: 10, end_time: 12.5 }),
      },
    );
    assert.equal(cut.status, 200);
    assert.equal(cut.headers.get("file_name"), "segment_10-13.wav");
    const bytes = Buffer.from(await cut.arrayBuffer());
    assert.equal(bytes.subarray(8, 12).toString(), "WAVE");
    assert.equal(bytes.length, 44 + 2.5 * 8000);
    const refused = await s.call(
      "POST",
      "/debug/audio-segment/team-lecture-seule",
      {
        token,
        body: { start_time: 0, end_time: 1 },
      },
    );
    assert.equal(refused.status, 403);
  });
});

describe("exports", () => {
  it("answers each format with a file of its type, named after the title", async () => {
    const magic = { pdf: "%PDF", docx: "PK\u0003\u0004" };
    for (const [format, type] of [
      ["txt", "text/plain"],
      ["md", "text/markdown"],
      [
        "docx",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      ],
      ["pdf", "application/pdf"],
    ]) {
      const answer = await raw(
        `/export/demo-reunion-equipe?format=${format}&language=en`,
      );
      assert.equal(answer.status, 200, format);
      assert.ok(answer.headers.get("content-type").startsWith(type), format);
      assert.match(
        answer.headers.get("content-disposition"),
        new RegExp(`filename="Reunion_dequipe_du_lundi\\.${format}"`),
      );
      if (magic[format])
        assert.equal(
          answer.bytes.subarray(0, magic[format].length).toString("latin1"),
          magic[format],
        );
      else assert.match(answer.bytes.toString(), /Réunion d.équipe du lundi/);
    }
  });

  it("keeps hostile text plain in Markdown and refuses unknown formats and strangers", async () => {
    const md = (await raw("/export/demo-piege?format=md")).bytes.toString();
    // Every "<" is escaped, so a Markdown reader shows it as text.
    assert.doesNotMatch(md, /(^|[^\\])<(script|img)/im);
    assert.match(md, /\\<script/);
    assert.equal(
      (await raw("/export/demo-reunion-equipe?format=exe")).status,
      422,
    );
    token = await s.token("camille.martin@norvane.test");
    assert.equal(
      (await raw("/export/demo-reunion-equipe?format=txt")).status,
      404,
    );
  });
});
