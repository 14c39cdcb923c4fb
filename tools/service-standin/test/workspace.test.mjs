import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startStandin } from "../testing/helpers.mjs";

let s;
let demo;
let camille;
before(async () => {
  s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  demo = await s.token();
  camille = await s.token("camille.martin@norvane.test");
});

const tag = (identifier, text = "Urgent", color = "blue") => ({
  identifier,
  tag: text,
  color,
});

describe("user tags", () => {
  it("are each user's own: create, recolour, delete", async () => {
    const created = await s.call("POST", "/api/tags", {
      token: camille,
      body: tag("c1"),
    });
    assert.equal(created.status, 201);
    assert.deepEqual(
      (await s.call("GET", "/api/tags", { token: camille })).data,
      [tag("c1")],
    );
    const demoTags = (await s.call("GET", "/api/tags", { token: demo })).data;
    assert.ok(demoTags.every((t) => t.identifier !== "c1"));
    assert.ok(
      demoTags.some((t) => t.tag.includes("<svg")),
      "the hostile fixture is served as text",
    );

    // Another user's tag is out of reach.
    assert.equal(
      (
        await s.call("PUT", "/api/tags", {
          token: demo,
          body: tag("c1", "Urgent", "red"),
        })
      ).status,
      404,
    );
    assert.equal(
      (await s.call("DELETE", "/api/tags/c1", { token: demo })).status,
      404,
    );

    const recoloured = await s.call("PUT", "/api/tags", {
      token: camille,
      body: tag("c1", "Urgent", "red"),
    });
    assert.equal(recoloured.data.color, "red");
    assert.equal(
      (await s.call("POST", "/api/tags", { token: camille, body: tag("c1") }))
        .status,
      409,
    );
    assert.equal(
      (await s.call("DELETE", "/api/tags/c1", { token: camille })).status,
      204,
    );
    assert.deepEqual(
      (await s.call("GET", "/api/tags", { token: camille })).data,
      [],
    );
  });

  it("refuses malformed tags and strangers", async () => {
    for (const body of [
      {},
      tag(""),
      tag("x", "   "),
      tag("x", "a".repeat(101)),
      tag("x", "Ok", "purple"),
      [tag("x")],
    ]) {
      assert.equal(
        (await s.call("POST", "/api/tags", { token: demo, body })).status,
        422,
        JSON.stringify(body),
      );
    }
    assert.equal((await s.call("GET", "/api/tags")).status, 401);
  });
});

describe("transcript tags", () => {
  it("are stored whole, pushed, and refused on a read-only team transcript", async () => {
    const socket = await s.socket(demo);
    const tags = [tag("a", "Réunion"), tag("b", "<b>gras</b>", "pink")];
    const saved = await s.call(
      "PUT",
      "/api/users/me/transcription/demo-bienvenue",
      {
        token: demo,
        body: { tags },
      },
    );
    assert.equal(saved.status, 200);
    assert.deepEqual(saved.data.tags, tags);
    let pushed;
    do pushed = JSON.parse(await socket.next());
    while (pushed.type !== "TRANSCRIPTION_UPDATED");
    assert.deepEqual(pushed.payload.tags, tags);
    socket.close();

    const refused = await s.call(
      "PUT",
      "/api/users/me/transcription/team-lecture-seule",
      {
        token: demo,
        body: { tags },
      },
    );
    assert.equal(refused.status, 403);
    const bad = await s.call(
      "PUT",
      "/api/users/me/transcription/demo-bienvenue",
      {
        token: demo,
        body: { tags: [{ tag: "sans identifiant" }] },
      },
    );
    assert.equal(bad.status, 422);
    const stranger = await s.call(
      "PUT",
      "/api/users/me/transcription/demo-bienvenue",
      {
        token: camille,
        body: { tags },
      },
    );
    assert.equal(stranger.status, 404);
  });
});

describe("feedback", () => {
  it("offers GENERAL first and stores what is sent", async () => {
    const categories = (
      await s.call("GET", "/api/feedback/categories", { token: demo })
    ).data;
    assert.equal(categories[0].name, "GENERAL");
    assert.ok(categories.length >= 3);

    const cases = [
      [
        {
          category: "GENERAL",
          rating: 4,
          comment: "",
          transcription_identifier: null,
        },
        201,
      ],
      [
        {
          category: "BUG",
          rating: -1,
          comment: "",
          transcription_identifier: "demo-bienvenue",
        },
        201,
      ],
      [
        {
          category: "GENERAL",
          rating: -1,
          comment: "x",
          transcription_identifier: null,
        },
        422,
      ],
      [
        {
          category: "AUTRE",
          rating: 3,
          comment: "",
          transcription_identifier: null,
        },
        422,
      ],
      [
        {
          category: "BUG",
          rating: 9,
          comment: "",
          transcription_identifier: null,
        },
        422,
      ],
      // Someone else's transcript is not found.
      [
        {
          category: "BUG",
          rating: -1,
          comment: "",
          transcription_identifier: "team-kickoff-x",
        },
        404,
      ],
    ];
    for (const [body, status] of cases) {
      assert.equal(
        (await s.call("POST", "/api/feedback", { token: demo, body })).status,
        status,
        JSON.stringify(body),
      );
    }
    const stored = (await s.call("GET", "/__control/feedback")).data;
    assert.deepEqual(
      stored.map((f) => [
        f.category,
        f.rating,
        f.transcription_identifier,
        f.user_id,
      ]),
      [
        ["GENERAL", 4, null, 1],
        ["BUG", -1, "demo-bienvenue", 1],
      ],
    );
    assert.equal(
      (
        await s.call("POST", "/api/feedback", {
          token: camille,
          body: {
            category: "BUG",
            rating: -1,
            comment: "",
            transcription_identifier: "demo-bienvenue",
          },
        })
      ).status,
      404,
    );
  });
});

describe("profile and menu flags", () => {
  const profile = (fields) => ({
    email: "demo@norvane.test",
    first_name: "Alex",
    last_name: "Durand",
    special_version: null,
    ...fields,
  });

  it("saves the welcome answers and checks them", async () => {
    const saved = await s.call("PUT", "/api/users/me", {
      token: demo,
      body: profile({
        first_name: "Alexia",
        special_version: "MEDICAL",
        phone: "+33612345678",
      }),
    });
    assert.equal(saved.status, 200);
    assert.equal(saved.data.first_name, "Alexia");
    assert.equal(saved.data.special_version, "MEDICAL");
    assert.equal(saved.data.password, undefined);
    for (const [fields, status] of [
      [{ email: "autre@norvane.test" }, 403],
      [{ first_name: "  " }, 422],
      [{ special_version: "PIRATE" }, 422],
      [{ phone: "06 12" }, 422],
    ]) {
      assert.equal(
        (
          await s.call("PUT", "/api/users/me", {
            token: demo,
            body: profile(fields),
          })
        ).status,
        status,
      );
    }
  });

  it("marks the demo as administrator and organisation owner, not Camille", async () => {
    const flags = async (token) => [
      (await s.call("GET", "/api/users/me", { token })).data.is_admin === true,
      (await s.call("GET", "/api/subscription/me", { token })).data
        .is_organization_owner,
    ];
    assert.deepEqual(await flags(demo), [true, true]);
    assert.deepEqual(await flags(camille), [false, false]);
  });
});
