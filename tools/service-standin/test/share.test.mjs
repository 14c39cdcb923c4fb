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

const share = (identifier, body, bearer = token) =>
  s.call("PUT", `/users/me/transcription/${identifier}`, {
    token: bearer,
    body,
  });
const publicRead = (identifier) =>
  s.call("GET", `/api/share/transcription/${identifier}?audio=true`);

describe("sharing", () => {
  it("publishes only shared transcripts, the same 404 for unknown ones", async () => {
    const hidden = await publicRead("demo-reunion-equipe");
    const unknown = await publicRead("nothing-here");
    assert.equal(hidden.status, 404);
    assert.deepEqual(hidden.data, unknown.data);
    assert.equal(unknown.status, 404);
    const saved = await share("demo-reunion-equipe", {
      shared: true,
      share_parameters: { show_tags: true, show_pinned_chats: false },
    });
    assert.equal(saved.status, 200);
    assert.equal(saved.data.shared, true);
    const open = await publicRead("demo-reunion-equipe");
    assert.equal(open.status, 200);
    assert.equal(open.data.infos.title, "Réunion d'équipe du lundi");
    assert.ok(open.data.content.segments.length > 0);
    assert.match(open.data.audio_link, /signature=/);
    await share("demo-reunion-equipe", { shared: false });
    assert.equal((await publicRead("demo-reunion-equipe")).status, 404);
  });

  it("withholds what the owner did not share and what belongs to the account", async () => {
    const tags = [{ identifier: "t1", tag: "Client", color: "blue" }];
    await share("demo-reunion-equipe", { tags });
    for (const [showTags, expected] of [
      [true, tags],
      [false, []],
    ]) {
      await share("demo-reunion-equipe", {
        shared: true,
        share_parameters: { show_tags: showTags, show_pinned_chats: false },
      });
      const { data } = await publicRead("demo-reunion-equipe");
      assert.deepEqual(data.tags, expected);
      for (const key of ["user_id", "team_id", "folder_id", "editable"])
        assert.equal(key in data, false, key);
      assert.doesNotMatch(JSON.stringify(data), /@norvane\.test|context/);
    }
  });

  it("lets only the owner or a team administrator share, with checked values", async () => {
    const camille = await s.token("camille.martin@norvane.test");
    for (const [identifier, body, status, bearer] of [
      ["demo-reunion-equipe", { shared: true }, 404, camille],
      ["team-modifiable", { shared: true }, 403, token],
      ["recherche-entretiens", { shared: true }, 200, token],
      ["demo-reunion-equipe", { shared: "yes" }, 422, token],
      [
        "demo-reunion-equipe",
        { share_parameters: { show_tags: true } },
        422,
        token,
      ],
    ])
      assert.equal(
        (await share(identifier, body, bearer)).status,
        status,
        `${identifier} ${JSON.stringify(body)}`,
      );
  });
});
