import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startStandin } from "../testing/helpers.mjs";
import { chunkBytes } from "../lib/assistant.mjs";

let s;
let token;
before(async () => {
  s = await startStandin({ env: {} });
});
after(() => s.close());
beforeEach(async () => {
  await s.call("POST", "/__control/reset");
  await s.call("POST", "/__control/assistant", { body: { chunkDelayMs: 5 } });
  token = await s.token();
});

/** Posts and reads the body chunk by chunk, as raw bytes. */
async function ask(path, body, auth = token) {
  const response = await fetch(s.base + path, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      ...(auth ? { Authorization: `Bearer ${auth}` } : {}),
    },
    body: JSON.stringify(body),
  });
  const chunks = [];
  if (response.body)
    for await (const c of response.body) chunks.push(Buffer.from(c));
  return {
    status: response.status,
    headers: response.headers,
    chunks,
    text: Buffer.concat(chunks).toString("utf8"),
  };
}

const speakerNames = async (identifier) =>
  (await s.call("GET", `/users/me/transcription/${identifier}`, { token })).data
    .content.metadatas.speaker_names;

describe("streamed questions", () => {
  it(
    "holds a stepped stream until a test lets each chunk through",
    { timeout: 5000 },
    async () => {
      await s.call("POST", "/__control/assistant", { body: { stepped: true } });
      const response = await fetch(s.base + "/api/chat/new/stream", {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          Authorization: `Bearer ${token}`,
        },
        body: JSON.stringify({
          question: "Quels sont les points clés ?",
          transcription_identifier: "demo-reunion-equipe",
        }),
      });
      const reader = response.body.getReader();
      const next = reader.read();
      const early = await Promise.race([
        next.then(() => "chunk"),
        new Promise((resolve) => setTimeout(() => resolve("held"), 100)),
      ]);
      assert.equal(early, "held");
      await s.call("POST", "/__control/assistant/step");
      const first = Buffer.from((await next).value);
      await s.call("POST", "/__control/assistant", {
        body: { stepped: false },
      });
      const rest = [];
      for (let r = await reader.read(); !r.done; r = await reader.read())
        rest.push(Buffer.from(r.value));
      assert.ok(rest.length >= 2, `only ${rest.length} chunks after the step`);
      const text = Buffer.concat([first, ...rest]).toString("utf8");
      assert.match(text, /^## Réponse à « Quels sont les points clés \? »/);
    },
  );

  it("streams a Markdown answer in several chunks, one of them cutting a character", async () => {
    const first = await ask("/api/chat/new/stream", {
      question: "Quels sont les points clés ?",
      transcription_identifier: "demo-reunion-equipe",
    });
    assert.equal(first.status, 200);
    assert.match(
      first.headers.get("content-type"),
      /text\/plain; charset=utf-8/,
    );
    assert.ok(first.chunks.length >= 3, `only ${first.chunks.length} chunks`);
    const splitsACharacter = first.chunks.some(
      (c) => c.length && (c[c.length - 1] & 0xc0) === 0xc0,
    );
    assert.ok(splitsACharacter);
    assert.match(first.text, /^## Réponse à « Quels sont les points clés \? »/);
    assert.match(first.text, /\| Intervenant \| Rôle \|/);
    assert.match(first.text, /\| Claire Dubois \| participant \|/);
    assert.match(
      first.headers.get("access-control-expose-headers"),
      /x-chat-identifier/,
    );

    const id = decodeURIComponent(first.headers.get("x-chat-identifier"));
    const next = await ask(`/chat/${encodeURIComponent(id)}/message/stream`, {
      message: "Et ensuite ?",
    });
    assert.equal(next.status, 200);
    assert.equal(next.headers.get("x-chat-identifier"), null);
    const chat = (await s.call("GET", `/chat/${id}`, { token })).data;
    assert.deepEqual(
      chat.messages.map((m) => m.role),
      ["user", "assistant", "user", "assistant"],
    );
    assert.equal(chat.messages[3].content, next.text);
    const list = (
      await s.call("GET", "/transcription/demo-reunion-equipe/chats", { token })
    ).data;
    assert.equal(list[0].identifier, id);
    assert.equal(list[0].last_message_preview, next.text);
  });

  it("renames a speaker with the tool and records the tool message", async () => {
    const answer = await ask("/chat/new/stream", {
      question: "Renomme Claire Dubois en Claire Martin",
      transcription_identifier: "demo-reunion-equipe",
    });
    assert.equal(answer.status, 200);
    assert.ok(
      Object.values(await speakerNames("demo-reunion-equipe")).includes(
        "Claire Martin",
      ),
    );
    const id = decodeURIComponent(answer.headers.get("x-chat-identifier"));
    const chat = (await s.call("GET", `/chat/${id}`, { token })).data;
    const tool = chat.messages.find((m) => m.role === "tool");
    assert.equal(tool.name, "rename_speaker_names_in_transcription");
    assert.equal(chat.messages[1].content, "");
    assert.deepEqual(chat.messages[1].tool_calls, [
      { name: "rename_speaker_names_in_transcription" },
    ]);
  });

  it("replaces words, merges speakers and sets the context and title", async () => {
    const go = (question) =>
      ask("/chat/new/stream", {
        question,
        transcription_identifier: "demo-reunion-equipe",
      });
    await go("Remplace « budget » par « enveloppe »");
    const doc = async () =>
      (
        await s.call("GET", "/users/me/transcription/demo-reunion-equipe", {
          token,
        })
      ).data;
    const text = (await doc()).content.segments
      .flatMap((x) => x.sentences.map((y) => y.text))
      .join(" ");
    assert.ok(!text.includes("budget") && text.includes("enveloppe"));
    await go("Fusionne Claire Dubois et Marc Lefèvre");
    assert.ok(
      !Object.values(await speakerNames("demo-reunion-equipe")).includes(
        "Marc Lefèvre",
      ),
    );
    await go("contexte : Comité de pilotage");
    assert.equal((await doc()).infos.context, "Comité de pilotage");
    const titled = await go("titre : Comité « Atlas »");
    assert.equal(
      decodeURIComponent(titled.headers.get("x-new-title")),
      "Comité « Atlas »",
    );
    assert.equal((await doc()).infos.title, "Comité « Atlas »");
  });

  it("refuses tools to a member of a read-only team transcript, and hides what is not theirs", async () => {
    const refused = await ask("/chat/new/stream", {
      question: "Renomme Claire Dubois en X",
      transcription_identifier: "team-lecture-seule",
    });
    assert.equal(refused.status, 200);
    assert.match(refused.text, /pas le droit de modifier/);
    assert.equal(refused.headers.get("x-new-title"), null);
    const camille = await s.token("camille.martin@norvane.test");
    const other = await ask(
      "/chat/new/stream",
      {
        question: "Bonjour",
        transcription_identifier: "demo-reunion-equipe",
      },
      camille,
    );
    assert.equal(other.status, 404);
    assert.equal(
      (await s.call("GET", "/chat/chat-camille", { token })).status,
      404,
    );
    assert.equal(
      (await s.call("DELETE", "/chat/chat-camille", { token })).status,
      404,
    );
    assert.equal(
      (
        await s.call("PUT", "/chat/chat-camille/pin", {
          token,
          body: { pinned: false },
        })
      ).status,
      404,
    );
    assert.equal(
      (
        await ask(
          "/chat/new/stream",
          { question: "x", transcription_identifier: "demo-reunion-equipe" },
          null,
        )
      ).status,
      401,
    );
    assert.equal(
      (
        await ask("/chat/new/stream", {
          transcription_identifier: "demo-reunion-equipe",
        })
      ).status,
      422,
    );
  });

  it("can answer with nothing at all", async () => {
    await s.call("POST", "/__control/assistant", {
      body: { nextAnswer: "empty" },
    });
    const answer = await ask("/chat/new/stream", {
      question: "Rien ?",
      transcription_identifier: "demo-reunion-equipe",
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.chunks.length, 0);
    assert.ok(answer.headers.get("x-chat-identifier"));
  });
});

describe("conversation list", () => {
  it("lists, pins and deletes the user's own conversations", async () => {
    const list = async () =>
      (
        await s.call("GET", "/transcription/demo-reunion-equipe/chats", {
          token,
        })
      ).data;
    assert.deepEqual(
      (await list()).map((c) => [c.identifier, c.pinned]),
      [
        ["chat-delais", false],
        ["chat-points-cles", true],
      ],
    );
    const pinned = await s.call("PUT", "/chat/chat-delais/pin", {
      token,
      body: { pinned: true },
    });
    assert.equal(pinned.data.pinned, true);
    assert.equal(
      (
        await s.call("PUT", "/chat/chat-delais/pin", {
          token,
          body: { pinned: "oui" },
        })
      ).status,
      422,
    );
    assert.equal(
      (await s.call("DELETE", "/chat/chat-points-cles", { token })).status,
      204,
    );
    assert.deepEqual(
      (await list()).map((c) => c.identifier),
      ["chat-delais"],
    );
    assert.equal(
      (await s.call("GET", "/transcription/team-inconnue/chats", { token }))
        .status,
      404,
    );
  });
});

describe("shared mode", () => {
  const share = (body) =>
    s.call("POST", "/__control/assistant/share", { body });

  it("answers whole JSON, three questions per conversation, nothing changed", async () => {
    assert.equal(
      (
        await s.call("POST", "/chat/shared/new", {
          body: {
            question: "x",
            transcription_identifier: "demo-reunion-equipe",
          },
        })
      ).status,
      404,
    );
    await share({ identifier: "demo-reunion-equipe" });
    const first = await s.call("POST", "/chat/shared/new", {
      body: {
        question: "Renomme Claire Dubois en Pirate",
        transcription_identifier: "demo-reunion-equipe",
      },
    });
    assert.equal(first.status, 200);
    assert.match(first.data.answer, /pas le droit de modifier/);
    assert.ok(
      !Object.values(await speakerNames("demo-reunion-equipe")).includes(
        "Pirate",
      ),
    );
    const id = first.data.chat_identifier;
    assert.equal(first.data.chat_session.identifier, id);
    const next = (message) =>
      s.call("POST", `/chat/shared/${id}/message`, {
        body: {
          message,
          chat_history: [],
          transcription_identifier: "demo-reunion-equipe",
        },
      });
    assert.equal((await next("deux")).status, 200);
    const third = await next("trois");
    assert.equal(third.status, 200);
    assert.equal(
      third.data.chat_session.messages.filter((m) => m.role === "user").length,
      3,
    );
    const fourth = await next("quatre");
    assert.equal(fourth.status, 403);
    assert.equal(
      fourth.data.detail,
      "Limite de questions atteinte pour le mode partagé.",
    );
  });

  it("shows pinned conversations only when the share allows it, and limits the rate", async () => {
    await share({
      identifier: "demo-reunion-equipe",
      show_pinned_chats: false,
    });
    assert.deepEqual(
      (await s.call("GET", "/share/transcription/demo-reunion-equipe/chats"))
        .data,
      [],
    );
    assert.equal(
      (await s.call("GET", "/share/chat/chat-points-cles")).status,
      404,
    );
    await share({ identifier: "demo-reunion-equipe", show_pinned_chats: true });
    assert.deepEqual(
      (
        await s.call("GET", "/share/transcription/demo-reunion-equipe/chats")
      ).data.map((c) => c.identifier),
      ["chat-points-cles"],
    );
    assert.equal(
      (await s.call("GET", "/share/chat/chat-points-cles")).status,
      200,
    );
    assert.equal((await s.call("GET", "/share/chat/chat-delais")).status, 404);

    await s.call("POST", "/__control/assistant", {
      body: { sharedRateLimit: 1 },
    });
    const body = {
      question: "q",
      transcription_identifier: "demo-reunion-equipe",
    };
    assert.equal(
      (await s.call("POST", "/chat/shared/new", { body })).status,
      200,
    );
    assert.equal(
      (await s.call("POST", "/chat/shared/new", { body })).status,
      429,
    );
  });
});

describe("chunkBytes", () => {
  it("cuts inside the first multi-byte character and loses no byte", () => {
    for (const text of ["Réunion du lundi matin", "abc", "✓", "a🎉b"]) {
      const chunks = chunkBytes(text, 4);
      assert.equal(Buffer.concat(chunks).toString("utf8"), text);
    }
    assert.deepEqual(chunkBytes(""), []);
    assert.equal(
      Buffer.from(chunkBytes("Réunion", 1)[0]).toString("latin1"),
      "R\xc3",
    );
  });
});

describe("quick actions", () => {
  it("creates, updates, reorders and deletes the user's own actions", async () => {
    const created = await s.call("POST", "/actions", {
      token,
      body: {
        label: "  Risques  ",
        type: "prompt",
        payload: { prompt: "Liste les risques" },
        icon: null,
        order: "a3",
      },
    });
    assert.equal(created.status, 200);
    assert.equal(created.data.label, "Risques");
    const id = created.data.id;
    assert.equal(
      (await s.call("POST", "/actions", { token, body: { label: " " } }))
        .status,
      422,
    );
    const updated = await s.call("PUT", "/actions", {
      token,
      body: {
        id,
        label: "Risques majeurs",
        type: "prompt",
        payload: { prompt: "p" },
        icon: null,
        order: "a3",
      },
    });
    assert.equal(updated.data.label, "Risques majeurs");
    const reordered = await s.call("PUT", "/actions/reorder", {
      token,
      body: [
        { id, order: "a0" },
        { id: 1, order: "a1" },
        { id: 2, order: "a2" },
        { id: 3, order: "a3" },
      ],
    });
    assert.deepEqual(
      reordered.data.map((a) => a.id),
      [id, 1, 2, 3],
    );
    assert.equal(
      (await s.call("DELETE", `/actions/${id}`, { token })).status,
      204,
    );

    // Another user's actions are out of reach, and a bad list changes nothing.
    const camille = await s.token("camille.martin@norvane.test");
    assert.deepEqual(
      (await s.call("GET", "/actions", { token: camille })).data,
      [],
    );
    assert.equal(
      (await s.call("DELETE", "/actions/1", { token: camille })).status,
      404,
    );
    assert.equal(
      (
        await s.call("PUT", "/actions", {
          token: camille,
          body: { id: 1, label: "pris" },
        })
      ).status,
      404,
    );
    assert.equal(
      (
        await s.call("PUT", "/actions/reorder", {
          token,
          body: [
            { id: 1, order: "b00" },
            { id: 999, order: "a0" },
          ],
        })
      ).status,
      404,
    );
    const mine = (await s.call("GET", "/actions", { token })).data;
    assert.deepEqual(
      mine.map((a) => [a.id, a.order]),
      [
        [1, "a1"],
        [2, "a2"],
        [3, "a3"],
      ],
    );
    assert.equal(
      mine[0].payload.prompt,
      "Résume cette réunion en points clés.",
    );
  });
});
