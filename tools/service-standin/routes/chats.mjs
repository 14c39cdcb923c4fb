// Assistant conversations per transcript and per user: list, open, pin,
// delete, and questions answered as a text stream (first question and next
// ones) after running the tool the question asks for. Shared mode: a reader
// without an account asks up to three questions per conversation of a
// shared transcript and sees its pinned conversations; answers are whole JSON.
import { HttpError, noContent, requireFields, streamed } from "../lib/http.mjs";
import { HOSTILE } from "../lib/transcriptFixtures.mjs";
import {
  applyTool,
  chatTitle,
  chunkBytes,
  composeAnswer,
  toolRequest,
} from "../lib/assistant.mjs";

const SHARED_QUESTION_LIMIT = 3;
const DEFAULTS = {
  chunkDelayMs: 200,
  chunks: 5,
  sharedRateLimit: 30,
  sharedRateWindowMs: 60000,
};

export default function register(api) {
  const { db } = api;

  // Conversations and settings belong to one seeding: a reset replaces db.users.
  const perSeed = new WeakMap();
  const seed = () => {
    let state = perSeed.get(db.users);
    if (!state) {
      state = {
        ...DEFAULTS,
        nextAnswer: null,
        // Stepped streams send a chunk only when a test lets one through.
        stepped: false,
        steps: 0,
        waiting: [],
        sharedHits: [],
        chats: seedChats(),
      };
      perSeed.set(db.users, state);
    }
    return state;
  };

  const transcriptionById = (identifier) =>
    db.transcriptions.find((x) => x.identifier === identifier);

  function canSee(user, t) {
    if (t.team_id === null) return t.user_id === user.id;
    return db.roleIn(t.team_id, user.id) !== null;
  }
  function canChange(user, t) {
    if (t.team_id === null) return t.user_id === user.id;
    return db.roleIn(t.team_id, user.id) === "admin" || t.editable === true;
  }

  function visibleTranscription(user, identifier) {
    const t = transcriptionById(identifier);
    if (!t || !canSee(user, t))
      throw new HttpError(404, "Transcription introuvable");
    return t;
  }

  function ownChat(user, identifier) {
    const chat = seed().chats.find(
      (c) => c.identifier === identifier && c.user_id === user.id,
    );
    // Another user's conversation does not exist for this one.
    if (!chat) throw new HttpError(404, "Conversation introuvable");
    const t = transcriptionById(chat.transcription_identifier);
    if (!t || !canSee(user, t))
      throw new HttpError(404, "Conversation introuvable");
    return { chat, t };
  }

  const lastAnswer = (chat) =>
    [...chat.messages]
      .reverse()
      .find((m) => m.role === "assistant" && m.content)?.content ?? "";

  const entry = (chat) => ({
    identifier: chat.identifier,
    title: chat.title,
    pinned: chat.pinned,
    last_message_preview: lastAnswer(chat),
    created_at: chat.created_at,
    updated_at: chat.updated_at,
  });

  const full = (chat) => ({
    ...entry(chat),
    transcription_identifier: chat.transcription_identifier,
    messages: chat.messages.map((m) => ({ ...m })),
  });

  /**
   * Answers a question on a conversation: runs the asked tool when the asker
   * may change the transcript, appends the messages, and returns the answer
   * text and the transcript's new title when it changed.
   */
  function answer(chat, t, question, { mayChange }) {
    const messages = [{ role: "user", content: question }];
    let toolResult = null;
    let newTitle = null;
    const tool = toolRequest(question);
    if (tool) {
      if (mayChange) {
        toolResult = applyTool(t, tool);
        if (toolResult.ok && tool.name === "update_transcription_title")
          newTitle = t.title;
      } else {
        toolResult = {
          ok: false,
          summary: "Vous n'avez pas le droit de modifier cette transcription.",
        };
      }
      messages.push(
        { role: "assistant", content: "", tool_calls: [{ name: tool.name }] },
        { role: "tool", name: tool.name, content: toolResult.summary },
      );
    }
    // An untitled transcript gets a title from its first conversation.
    if (!newTitle && mayChange && chat.messages.length === 0 && !t.title) {
      t.title = chatTitle(question);
      newTitle = t.title;
    }
    const state = seed();
    let text = composeAnswer(t, question, toolResult);
    if (state.nextAnswer === "empty") text = "";
    state.nextAnswer = null;
    messages.push({ role: "assistant", content: text });
    chat.messages.push(...messages);
    chat.updated_at = new Date().toISOString();
    return { text, newTitle };
  }

  function newChat(owner, t, question, shared = false) {
    const chat = {
      identifier: `chat-${db.newId()}`,
      transcription_identifier: t.identifier,
      user_id: owner,
      shared,
      title: chatTitle(question),
      pinned: false,
      messages: [],
      created_at: new Date().toISOString(),
      updated_at: new Date().toISOString(),
    };
    seed().chats.push(chat);
    return chat;
  }

  /** Resolves when the next chunk may go: after the pause, or a test's step. */
  function nextChunk(state) {
    if (!state.stepped)
      return new Promise((resolve) => setTimeout(resolve, state.chunkDelayMs));
    if (state.steps > 0) {
      state.steps -= 1;
      return Promise.resolve();
    }
    return new Promise((resolve) => state.waiting.push(resolve));
  }

  /** The answer as plain UTF-8 text in chunks with pauses; identifiers in headers. */
  function streamAnswer(text, headers) {
    const state = seed();
    const { chunks } = state;
    return streamed(async (response, cors) => {
      response.writeHead(200, {
        ...cors,
        "Content-Type": "text/plain; charset=utf-8",
        "Cache-Control": "no-store",
        "Access-Control-Expose-Headers":
          "Content-Disposition, x-chat-identifier, x-new-title",
        ...headers,
      });
      response.flushHeaders();
      for (const chunk of chunkBytes(text, chunks)) {
        await nextChunk(state);
        if (response.destroyed) return;
        response.write(chunk);
      }
      response.end();
    });
  }

  const titleHeader = (title) =>
    title ? { "x-new-title": encodeURIComponent(title) } : {};

  api.get("/transcription/{identifier}/chats", ({ user, params }) => {
    const t = visibleTranscription(user, params.identifier);
    return seed()
      .chats.filter(
        (c) =>
          c.transcription_identifier === t.identifier && c.user_id === user.id,
      )
      .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
      .map(entry);
  });

  api.get("/chat/{identifier}", ({ user, params }) =>
    full(ownChat(user, params.identifier).chat),
  );

  api.post("/chat/new/stream", ({ user, body }) => {
    requireFields(body, "question", "transcription_identifier");
    const t = visibleTranscription(user, String(body.transcription_identifier));
    const question = String(body.question);
    const chat = newChat(user.id, t, question);
    const { text, newTitle } = answer(chat, t, question, {
      mayChange: canChange(user, t),
    });
    return streamAnswer(text, {
      "x-chat-identifier": encodeURIComponent(chat.identifier),
      ...titleHeader(newTitle),
    });
  });

  api.post("/chat/{identifier}/message/stream", ({ user, params, body }) => {
    requireFields(body, "message");
    const { chat, t } = ownChat(user, params.identifier);
    const { text, newTitle } = answer(chat, t, String(body.message), {
      mayChange: canChange(user, t),
    });
    return streamAnswer(text, titleHeader(newTitle));
  });

  api.put("/chat/{identifier}/pin", ({ user, params, body }) => {
    if (typeof body?.pinned !== "boolean")
      throw new HttpError(422, "pinned doit être un booléen");
    const { chat } = ownChat(user, params.identifier);
    chat.pinned = body.pinned;
    return entry(chat);
  });

  api.delete("/chat/{identifier}", ({ user, params }) => {
    const { chat } = ownChat(user, params.identifier);
    const chats = seed().chats;
    chats.splice(chats.indexOf(chat), 1);
    return noContent();
  });

  // Shared mode: no account; the transcript must be shared.
  function sharedTranscription(identifier) {
    const t = transcriptionById(identifier);
    if (!t || t.shared !== true)
      throw new HttpError(404, "Transcription introuvable");
    return t;
  }
  const showsPinned = (t) => t.share_parameters?.show_pinned_chats === true;

  function countSharedQuestion() {
    const state = seed();
    const now = Date.now();
    state.sharedHits = state.sharedHits.filter(
      (at) => now - at < state.sharedRateWindowMs,
    );
    if (state.sharedHits.length >= state.sharedRateLimit) {
      throw new HttpError(429, "Trop de questions, réessayez plus tard");
    }
    state.sharedHits.push(now);
  }

  const sharedAnswer = (chat, text, newTitle) => ({
    answer: text,
    chat_identifier: chat.identifier,
    chat_session: {
      identifier: chat.identifier,
      messages: chat.messages.map((m) => ({ ...m })),
    },
    ...(newTitle ? { new_title: newTitle } : {}),
  });

  api.get(
    "/share/transcription/{identifier}/chats",
    ({ params }) => {
      const t = sharedTranscription(params.identifier);
      if (!showsPinned(t)) return [];
      return seed()
        .chats.filter(
          (c) =>
            c.transcription_identifier === t.identifier &&
            c.pinned &&
            !c.shared,
        )
        .map(entry);
    },
    { auth: false },
  );

  api.get(
    "/share/chat/{identifier}",
    ({ params }) => {
      const chat = seed().chats.find((c) => c.identifier === params.identifier);
      const t = chat && transcriptionById(chat.transcription_identifier);
      // Only pinned conversations of a transcript shared with them are public.
      if (!chat || !chat.pinned || chat.shared || !t?.shared || !showsPinned(t))
        throw new HttpError(404, "Conversation introuvable");
      return full(chat);
    },
    { auth: false },
  );

  api.post(
    "/chat/shared/new",
    ({ body }) => {
      requireFields(body, "question", "transcription_identifier");
      const t = sharedTranscription(String(body.transcription_identifier));
      countSharedQuestion();
      const question = String(body.question);
      const chat = newChat(null, t, question, true);
      const { text, newTitle } = answer(chat, t, question, {
        mayChange: false,
      });
      return sharedAnswer(chat, text, newTitle);
    },
    { auth: false },
  );

  api.post(
    "/chat/shared/{identifier}/message",
    ({ params, body }) => {
      requireFields(body, "message", "transcription_identifier");
      const chat = seed().chats.find(
        (c) => c.identifier === params.identifier && c.shared,
      );
      const t = chat && transcriptionById(chat.transcription_identifier);
      if (!chat || !t?.shared || t.identifier !== body.transcription_identifier)
        throw new HttpError(404, "Conversation introuvable");
      // The stored history counts, not the one the reader sends.
      const asked = chat.messages.filter((m) => m.role === "user").length;
      if (asked >= SHARED_QUESTION_LIMIT)
        throw new HttpError(
          403,
          "Limite de questions atteinte pour le mode partagé.",
        );
      countSharedQuestion();
      const { text, newTitle } = answer(chat, t, String(body.message), {
        mayChange: false,
      });
      return sharedAnswer(chat, text, newTitle);
    },
    { auth: false },
  );

  // Tests: chunk pace, an empty next answer, the shared rate limit, sharing a transcript.
  api.control("POST", "/assistant", ({ body }) => {
    const state = seed();
    for (const key of Object.keys(DEFAULTS)) {
      if (body?.[key] !== undefined) state[key] = Number(body[key]);
    }
    if (body?.nextAnswer !== undefined) state.nextAnswer = body.nextAnswer;
    if (body?.stepped !== undefined) {
      state.stepped = body.stepped === true;
      state.steps = 0;
      // Streams held back go on at the normal pace.
      if (!state.stepped) for (const go of state.waiting.splice(0)) go();
    }
    const { chats, sharedHits, steps, waiting, ...settings } = state;
    return settings;
  });

  // Lets one chunk of a stepped stream through (the next one to ask, if none waits).
  api.control("POST", "/assistant/step", () => {
    const state = seed();
    const go = state.waiting.shift();
    if (go) go();
    else state.steps += 1;
    return { waiting: state.waiting.length };
  });

  api.control("POST", "/assistant/share", ({ body }) => {
    const t = transcriptionById(body?.identifier);
    if (!t) throw new HttpError(404, "No such transcription");
    t.shared = body.shared !== false;
    t.share_parameters = {
      show_tags: true,
      show_pinned_chats: body.show_pinned_chats === true,
    };
    return {
      identifier: t.identifier,
      shared: t.shared,
      share_parameters: t.share_parameters,
    };
  });

  api.control("GET", "/chats", () =>
    seed().chats.map((c) => ({
      ...full(c),
      user_id: c.user_id,
      shared: c.shared,
    })),
  );
}

function seedChats() {
  const at = (day) => `2026-03-0${day}T10:00:00Z`;
  const chat = (identifier, transcription, user, title, pinned, q, a, day) => ({
    identifier,
    transcription_identifier: transcription,
    user_id: user,
    shared: false,
    title,
    pinned,
    messages: [
      { role: "user", content: q },
      { role: "assistant", content: a },
    ],
    created_at: at(day),
    updated_at: at(day),
  });
  return [
    chat(
      "chat-points-cles",
      "demo-reunion-equipe",
      1,
      "Points clés de la réunion",
      true,
      "Quels sont les points clés ?",
      "## Points clés\n\n- Le **budget** doit être validé avec la direction.\n- Une synthèse pour la prochaine réunion.",
      3,
    ),
    chat(
      "chat-delais",
      "demo-reunion-equipe",
      1,
      "Délais de livraison",
      false,
      "Que dit-on des délais ?",
      "Le client attend une réponse claire sur les **délais** de livraison (`J+30`).",
      4,
    ),
    chat(
      "chat-piege",
      "demo-piege",
      1,
      HOSTILE.title,
      false,
      HOSTILE.sentences[0],
      HOSTILE.sentences[1],
      5,
    ),
    // Camille's own conversation on a team transcript the demo account also sees.
    chat(
      "chat-camille",
      "team-modifiable",
      2,
      "Notes de Camille",
      true,
      "Quels sont les points clés ?",
      "Réponse pour Camille.",
      6,
    ),
  ];
}
