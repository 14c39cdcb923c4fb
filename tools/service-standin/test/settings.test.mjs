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

const mailTo = async (email, kind) => {
  const state = (await s.call("GET", "/__control/state")).data;
  return state.mail.filter((m) => m.email === email && m.kind === kind).at(-1);
};

describe("glossary", () => {
  it("creates, refuses repeats and bad fields, updates, deletes; each user their own", async () => {
    const created = await s.call("POST", "/api/glossary", {
      token: demo,
      body: { word: " Orion ", definition: " projet " },
    });
    assert.equal(created.status, 201);
    assert.deepEqual(
      { ...created.data, id: 0 },
      { id: 0, word: "Orion", definition: "projet", color: "slate" },
    );
    for (const [body, status] of [
      [{ word: "Orion", definition: "" }, 400],
      [{ word: "", definition: "x" }, 422],
      [{ word: "a:b", definition: "" }, 422],
      [{ word: "m".repeat(36), definition: "" }, 422],
      [{ word: "ok", definition: "d".repeat(81) }, 422],
    ]) {
      const refused = await s.call("POST", "/api/glossary", { token: demo, body });
      assert.equal(refused.status, status, JSON.stringify(body));
    }
    const repeat = await s.call("POST", "/api/glossary", {
      token: demo,
      body: { word: "Orion", definition: "" },
    });
    assert.match(repeat.data.detail, /existe déjà/);

    const id = created.data.id;
    const updated = await s.call("PUT", "/api/glossary", {
      token: demo,
      body: { id, word: "Orion", definition: "projet spatial", color: "green" },
    });
    assert.equal(updated.data.color, "green");
    const stolen = await s.call("PUT", "/api/glossary", {
      token: camille,
      body: { id, word: "X", definition: "" },
    });
    assert.equal(stolen.status, 404);
    assert.equal(
      (await s.call("DELETE", `/api/glossary/${id}`, { token: camille })).status,
      404,
    );
    assert.equal(
      (await s.call("DELETE", `/api/glossary/${id}`, { token: demo })).status,
      204,
    );
    const words = (await s.call("GET", "/api/glossary", { token: demo })).data.map(
      (e) => e.word,
    );
    assert.deepEqual(words, ["Atlas", "Hebdo"]);
  });
});

describe("account", () => {
  it("changes the password with the current one and ends the other sessions", async () => {
    const other = await s.token();
    const profile = {
      email: "demo@norvane.test",
      first_name: "Alex",
      last_name: "Durand",
      special_version: null,
      phone: "",
    };
    const wrong = await s.call("PUT", "/api/users/me", {
      token: demo,
      body: { ...profile, actual_password: "Faux2026", new_password: "Nouveau2026" },
    });
    assert.equal(wrong.status, 400);
    const weak = await s.call("PUT", "/api/users/me", {
      token: demo,
      body: { ...profile, actual_password: "Norvane2026", new_password: "court" },
    });
    assert.equal(weak.status, 422);
    const changed = await s.call("PUT", "/api/users/me", {
      token: demo,
      body: { ...profile, actual_password: "Norvane2026", new_password: "Nouveau2026" },
    });
    assert.equal(changed.status, 200);
    assert.equal(changed.data.password, undefined);
    assert.equal((await s.call("GET", "/api/users/me", { token: demo })).status, 200);
    assert.equal((await s.call("GET", "/api/users/me", { token: other })).status, 401);
    const signIn = await s.call("POST", "/login", {
      body: { email: "demo@norvane.test", password: "Nouveau2026" },
    });
    assert.equal(signIn.status, 200);
  });

  it("moves to a new address once the mailed code comes back", async () => {
    const taken = await s.call("POST", "/api/email-verification/change", {
      token: demo,
      body: { email: "camille.martin@norvane.test" },
    });
    assert.equal(taken.status, 400);
    const asked = await s.call("POST", "/api/email-verification/change", {
      token: demo,
      body: { email: "alex.neuf@norvane.test" },
    });
    assert.equal(asked.status, 200);
    const mail = await mailTo("alex.neuf@norvane.test", "email_change");
    assert.ok(mail?.code);
    assert.equal(
      (await s.call("GET", "/api/users/me", { token: demo })).data.email,
      "demo@norvane.test",
      "nothing changes before the code",
    );
    const verified = await s.call("POST", "/api/email-verification", {
      body: { code: mail.code },
    });
    assert.equal(verified.status, 200);
    assert.equal(
      (await s.call("GET", "/api/users/me", { token: demo })).data.email,
      "alex.neuf@norvane.test",
    );
    const again = await s.call("POST", "/api/email-verification", {
      body: { code: mail.code },
    });
    assert.equal(again.status, 400, "a code works once");
  });

  it("takes a new avatar name", async () => {
    const answer = await s.call("PUT", "/api/users/me/avatar", {
      token: demo,
      body: { avatar_name: "Renard Agile" },
    });
    assert.equal(answer.data.avatar_name, "Renard Agile");
    const refused = await s.call("PUT", "/api/users/me/avatar", {
      token: demo,
      body: { avatar_name: "" },
    });
    assert.equal(refused.status, 422);
  });

  it("deletes the account with its own data; the old token is refused", async () => {
    assert.equal(
      (await s.call("DELETE", "/api/users/me", { token: demo })).status,
      204,
    );
    for (const path of ["/api/users/me", "/api/glossary", "/api/tags"]) {
      assert.equal((await s.call("GET", path, { token: demo })).status, 401, path);
    }
    const signIn = await s.call("POST", "/login", {
      body: { email: "demo@norvane.test", password: "Norvane2026" },
    });
    assert.notEqual(signIn.status, 200);
    // Camille keeps her team; the team the demo account owned is gone.
    const teams = (await s.call("GET", "/api/teams", { token: camille })).data;
    const names = teams.map((t) => t.identifier ?? t.team?.identifier);
    assert.ok(names.includes("equipe-produit"), JSON.stringify(names));
    assert.ok(!names.includes("equipe-recherche"), JSON.stringify(names));
  });
});
