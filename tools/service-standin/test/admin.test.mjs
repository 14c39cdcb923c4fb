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

describe("admin: batch transcriptions", () => {
  const upload = async (name) => {
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array([1, 2, 3])]), name);
    const response = await fetch(`${s.base}/file`, {
      method: "POST",
      headers: { Authorization: `Bearer ${admin}` },
      body: form,
    });
    assert.equal(response.status, 200);
  };
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));

  it("runs the items at most N at a time, fails the failing file, ends with errors", async () => {
    await s.call("POST", "/__control/admin", { body: { itemMs: 150 } });
    await upload("a.mp3");
    await upload("b-echec.mp3");
    const items = [
      { source: "file", file_name: "a.mp3", title: null, quick_action_ids: [1] },
      { source: "file", file_name: "b-echec.mp3", title: "B", quick_action_ids: [] },
      { source: "file", file_name: "absent.mp3", title: null, quick_action_ids: [] },
      { source: "youtube", youtube_url: "https://video.test/1", title: "V", quick_action_ids: [] },
    ];
    const started = await s.call("POST", "/api/admin/batch-transcriptions/start", {
      token: admin,
      body: { max_concurrent_tasks: 2, items },
    });
    assert.equal(started.status, 200);
    assert.equal(started.data.total_items, 4);
    let job;
    for (let i = 0; i < 60; i++) {
      job = (await s.call("GET", `/api/admin/batch-transcriptions/${started.data.job_id}`, { token: admin })).data;
      if (job.status !== "queued" && job.status !== "running") break;
      await wait(100);
    }
    assert.equal(job.status, "completed_with_errors");
    assert.deepEqual(job.counts, { queued: 0, running: 0, completed: 2, failed: 2 });
    assert.equal(job.peak_running, 2);
    assert.equal(job.progress_pct, 100);
    assert.deepEqual(job.items.map((i) => i.status), ["completed", "failed", "failed", "completed"]);
    assert.equal(job.items[0].quick_actions[0].status, "completed");
    assert.match(job.items[2].error, /introuvable/);
    const list = (await s.call("GET", "/api/admin/batch-transcriptions", { token: admin })).data;
    assert.equal(list.jobs[0].job_id, started.data.job_id);
  });

  it("refuses plain users and bad bodies", async () => {
    assert.equal((await s.call("GET", "/api/admin/batch-transcriptions", { token: plain })).status, 403);
    for (const body of [
      { max_concurrent_tasks: 0, items: [{ source: "youtube", youtube_url: "x" }] },
      { max_concurrent_tasks: 2, items: [] },
      { max_concurrent_tasks: 2, items: [{ source: "youtube", youtube_url: "x", quick_action_ids: [1, 2, 3, 4] }] },
    ]) {
      const bad = await s.call("POST", "/api/admin/batch-transcriptions/start", { token: admin, body });
      assert.equal(bad.status, 422, JSON.stringify(body));
    }
  });
});

describe("admin: folder export", () => {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  it("goes through its phases to a ZIP downloaded once with its token", async () => {
    await s.call("POST", "/__control/admin", { body: { exportPhaseMs: 30 } });
    const both = await s.call("POST", "/api/admin/debug/folder-export/start", {
      token: admin,
      body: { folder_id: 1, folder_name: "Clients" },
    });
    assert.equal(both.status, 422);
    const started = await s.call("POST", "/api/admin/debug/folder-export/start", {
      token: admin,
      body: { folder_name: "Clients", include_audio: true },
    });
    assert.equal(started.status, 200, JSON.stringify(started.data));
    let job;
    for (let i = 0; i < 50; i++) {
      job = (await s.call("GET", `/api/admin/debug/folder-export/${started.data.job_id}`, { token: admin })).data;
      if (job.status === "completed") break;
      await wait(30);
    }
    assert.equal(job.status, "completed");
    const url = `${s.base}/admin/debug/folder-export/${job.job_id}/download`;
    assert.equal((await fetch(`${url}?token=faux`)).status, 403);
    const response = await fetch(`${url}?token=${job.download_token}`);
    assert.equal(response.status, 200);
    const bytes = Buffer.from(await response.arrayBuffer());
    assert.equal(bytes.readUInt32LE(0), 0x04034b50);
    assert.ok(bytes.includes(Buffer.from("/transcription.json")));
    assert.ok(bytes.includes(Buffer.from("/audio.wav")));
    assert.equal((await fetch(`${url}?token=${job.download_token}`)).status, 403, "once");
    const refused = await s.call("POST", "/api/admin/debug/folder-export/start", {
      token: plain,
      body: { folder_name: "Clients" },
    });
    assert.equal(refused.status, 403);
  });
});
