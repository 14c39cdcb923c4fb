import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startStandin } from "../testing/helpers.mjs";

let s;
let admin;
let plain;
before(async () => {
  s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  admin = await s.token();
  plain = await s.token("camille.martin@norvane.test");
});

const form = {
  name: "Acme Conseil",
  owner_email: "chef@acme.test",
  owner_first_name: "Nina",
  owner_last_name: null,
  owner_country: "FR",
  owner_special_version: null,
  seats_limit: 12,
};

describe("admin: organisations", () => {
  it("creates the organisation and its owner, who signs in with the temporary password", async () => {
    const created = await s.call("POST", "/api/admin/organizations", {
      token: admin,
      body: form,
    });
    assert.equal(created.status, 201);
    assert.equal(created.data.owner_email, "chef@acme.test");
    assert.match(created.data.temporary_password, /^(?=.*[A-Z])(?=.*\d).{8,}$/);
    const signIn = await s.call("POST", "/login", {
      body: { email: "chef@acme.test", password: created.data.temporary_password },
    });
    assert.equal(signIn.status, 200);
    const again = await s.call("POST", "/api/admin/organizations", {
      token: admin,
      body: form,
    });
    assert.equal(again.status, 400, "the owner address is taken now");
  });

  it("refuses a plain user, and bad forms", async () => {
    const refused = await s.call("POST", "/api/admin/organizations", {
      token: plain,
      body: { ...form, owner_email: "autre@acme.test" },
    });
    assert.equal(refused.status, 403);
    for (const body of [
      { ...form, name: " " },
      { ...form, owner_email: "" },
      { ...form, seats_limit: 0 },
    ]) {
      const bad = await s.call("POST", "/api/admin/organizations", { token: admin, body });
      assert.equal(bad.status, 422, JSON.stringify(body));
    }
  });
});
