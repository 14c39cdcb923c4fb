import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { seedSettings } from "../lib/data.mjs";
import { fixture } from "../lib/transcriptFixtures.mjs";
import { startStandin } from "../testing/helpers.mjs";

const count = (content) => {
  const words = content.segments.flatMap((s) =>
    s.sentences.flatMap((x) => x.words),
  );
  return {
    turns: content.segments.length,
    words: words.length,
    speakers: new Set(content.segments.map((s) => s.speaker_id)).size,
    events: content.events.length,
    end: content.segments.at(-1)?.end ?? 0,
  };
};

describe("transcript fixtures", () => {
  it("makes the same documents every time, of the announced sizes", () => {
    assert.equal(
      JSON.stringify(fixture("small")),
      JSON.stringify(fixture("small")),
    );
    const long = count(fixture("long").content);
    assert.equal(long.words, 30000);
    assert.equal(long.turns, 2000);
    assert.equal(long.speakers, 6);
    assert.equal(long.events, 60);
    assert.ok(long.end > 10000 && long.end <= 10800, `ends at ${long.end}`);
    const small = fixture("small").content;
    assert.equal(count(small).speakers, 3);
    assert.ok(
      Object.values(small.metadatas.speaker_names).includes(
        "Intervenant inconnu",
      ),
    );
    const words = small.segments.flatMap((s) =>
      s.sentences.flatMap((x) => x.words),
    );
    assert.ok(words.some((w) => w.probability < 0.7));
    assert.ok(words.some((w) => w.corrected_by_llm));
    // Times run forward: every sentence inside its turn, turns in order.
    for (const [i, s] of small.segments.entries()) {
      if (i > 0) assert.ok(s.start >= small.segments[i - 1].end);
      for (const x of s.sentences)
        assert.ok(x.start >= s.start && x.end <= s.end);
    }
    assert.deepEqual(fixture("no-speech").content.segments, []);
  });
});

describe("transcript routes", () => {
  let s;
  before(async () => {
    s = await startStandin({
      settings: { ...seedSettings({}), processingMs: 600 },
    });
  });
  after(() => s.close());

  it("answers documents, the status, the processing table and the tags", async () => {
    await s.call("POST", "/__control/reset");
    const token = await s.token();
    const doc = await s.call(
      "GET",
      "/api/users/me/transcription/demo-reunion-equipe?audio=true",
      {
        token,
      },
    );
    assert.equal(doc.status, 200);
    assert.equal(doc.data.status, "completed");
    assert.equal(doc.data.infos.title, "Réunion d'équipe du lundi");
    assert.equal(doc.data.infos.duration.minutes, 5.5);
    assert.equal(doc.data.content.metadatas.number_speakers, 3);
    assert.ok(doc.data.preview.length > 0);
    const failed = await s.call(
      "GET",
      "/users/me/transcription/demo-echec/status",
      { token },
    );
    assert.deepEqual(failed.data, { status: "failed" });
    const processing = await s.call(
      "GET",
      "/users/me/transcription/demo-en-cours",
      { token },
    );
    assert.equal(processing.data.content, null);
    assert.equal(
      (await s.call("GET", "/api/processing_times/12", { token })).data.length,
      3,
    );
    assert.equal(
      (await s.call("GET", "/api/processing_times/abc", { token })).status,
      422,
    );
    const tags = await s.call("GET", "/api/tags", { token });
    assert.deepEqual(
      tags.data.map((t) => t.identifier),
      ["tag-client", "tag-interne", "tag-piege"],
    );
    // Someone else's transcript does not exist for this user.
    const other = await s.token("camille.martin@norvane.test");
    assert.equal(
      (
        await s.call("GET", "/users/me/transcription/demo-reunion-equipe", {
          token: other,
        })
      ).status,
      404,
    );
  });

  it("finishes a processing transcript on its own and pushes the whole document", async () => {
    await s.call("POST", "/__control/reset");
    const token = await s.token();
    const ws = await s.socket(token);
    const message = JSON.parse(await ws.next());
    ws.close();
    assert.equal(message.type, "TRANSCRIPTION_UPDATED");
    assert.equal(message.payload.identifier, "demo-en-cours");
    assert.equal(message.payload.status, "completed");
    assert.ok(message.payload.content.segments.length > 0);
    const status = await s.call(
      "GET",
      "/users/me/transcription/demo-en-cours/status",
      { token },
    );
    assert.equal(status.data.status, "completed");
    const previews = await s.call("GET", "/users/me/transcriptions/previews", {
      token,
    });
    const entry = previews.data.root_transcriptions.find(
      (t) => t.identifier === "demo-en-cours",
    );
    assert.equal(entry.preview, message.payload.preview);
    assert.equal(entry.content, undefined);
  });

  it("finishes on request without a push, as failed", async () => {
    await s.call("POST", "/__control/reset");
    const token = await s.token();
    const finished = await s.call(
      "POST",
      "/__control/transcriptions/demo-en-cours/finish",
      {
        body: { status: "failed", push: false },
      },
    );
    assert.equal(finished.status, 200);
    const doc = await s.call("GET", "/users/me/transcription/demo-en-cours", {
      token,
    });
    assert.equal(doc.data.status, "failed");
    assert.equal(doc.data.content, null);
  });

  it('lets only a team administrator switch "editable", and pushes the change', async () => {
    await s.call("POST", "/__control/reset");
    const demo = await s.token();
    const switchTo = (identifier, editable, token = demo) =>
      s.call("PUT", `/users/me/transcription/${identifier}`, {
        token,
        body: { editable },
      });
    assert.equal((await switchTo("team-lecture-seule", true)).status, 403);
    assert.equal((await switchTo("demo-reunion-equipe", true)).status, 400);
    assert.equal((await switchTo("recherche-entretiens", "oui")).status, 422);
    const owner = await s.token("camille.martin@norvane.test");
    const ws = await s.socket(owner);
    const done = await switchTo("recherche-entretiens", true);
    assert.equal(done.status, 200);
    assert.equal(done.data.editable, true);
    assert.deepEqual(JSON.parse(await ws.next()), {
      type: "TRANSCRIPTION_UPDATED",
      payload: {
        identifier: "recherche-entretiens",
        team_id: 11,
        editable: true,
      },
    });
    ws.close();
    const previews = await s.call(
      "GET",
      "/users/me/transcriptions/previews?include_teams=true",
      {
        token: demo,
      },
    );
    assert.deepEqual(
      previews.data.teams.map((e) => [e.team.identifier, e.role]),
      [
        ["equipe-produit", "member"],
        ["equipe-recherche", "admin"],
      ],
    );
  });

  it("deletes what the user may change and refuses read-only team transcripts", async () => {
    await s.call("POST", "/__control/reset");
    const demo = await s.token();
    const remove = (identifier) =>
      s.call("DELETE", `/users/me/transcription/${identifier}`, {
        token: demo,
      });
    assert.equal((await remove("team-lecture-seule")).status, 403);
    assert.equal((await remove("team-modifiable")).status, 204);
    const ws = await s.socket(demo);
    assert.equal((await remove("demo-silence")).status, 204);
    assert.deepEqual(JSON.parse(await ws.next()), {
      type: "TRANSCRIPTION_DELETED",
      payload: { identifier: "demo-silence", team_id: null },
    });
    ws.close();
    assert.equal((await remove("demo-silence")).status, 404);
  });

  it("serves the debug downloads with a safe file name and reruns the correction", async () => {
    await s.call("POST", "/__control/reset");
    const token = await s.token();
    const json = await s.call(
      "GET",
      "/api/debug/transcription-json/demo-reunion-equipe",
      {
        token,
        headers: { Origin: "http://localhost:14273" },
      },
    );
    assert.equal(
      json.headers.get("content-disposition"),
      'attachment; filename="transcription-demo-reunion-equipe.json"',
    );
    assert.match(
      json.headers.get("access-control-expose-headers"),
      /Content-Disposition/,
    );
    assert.equal(json.data.identifier, "demo-reunion-equipe");
    const audio = await s.call(
      "GET",
      "/api/debug/transcription-json-audio/demo-reunion-equipe",
      {
        token,
      },
    );
    assert.equal(audio.data.transcription.identifier, "demo-reunion-equipe");
    const rerun = await s.call(
      "POST",
      "/api/debug/recorrect-transcription/demo-reunion-equipe",
      {
        token,
      },
    );
    assert.ok(rerun.data.corrected > 0);
    const after = await s.call(
      "GET",
      "/users/me/transcription/demo-reunion-equipe",
      { token },
    );
    const low = after.data.content.segments
      .flatMap((x) => x.sentences.flatMap((y) => y.words))
      .filter((w) => w.probability < 0.7);
    assert.ok(low.every((w) => w.corrected_by_llm));
  });
});
