// Live transcription: live sessions, their socket and
// their finalisation. The socket answers audio with a fixed word script, one
// word every few binary messages, first provisional and committed at the next
// step, so tests can expect exact texts.
import { randomBytes } from "node:crypto";
import { WebSocketServer } from "ws";
import { HttpError, reply } from "../lib/http.mjs";
import { preview, transcription } from "../lib/data.mjs";

export const LIVE_MODEL = "norvane-live-1";
export const DEFAULT_LIVE_SECONDS = 3600;
export const SCRIPT = [
  " Bonjour",
  " à",
  " tous",
  ",",
  " ceci",
  " est",
  " une",
  " transcription",
  " en",
  " direct",
  ".",
  "<|end|>",
  " Deuxième",
  " ligne",
  " du",
  " test",
  ".",
  "<|end|>",
];

const SOCKET_PREFIX = "/live-transcriptions/socket/";

export default function register(api) {
  const { db } = api;
  const wss = new WebSocketServer({ noServer: true });
  const sockets = new Set();
  // Sessions live on their user record, so a data reset drops them too.
  const sessionsOf = (user) => (user.live_sessions ??= []);
  const remainingOf = (user) => user.live_seconds_today ?? DEFAULT_LIVE_SECONDS;
  const findSession = (id) => {
    for (const user of db.users) {
      const session = (user.live_sessions ?? []).find((s) => s.id === id);
      if (session) return { user, session };
    }
    return null;
  };

  api.post("/live-transcriptions/session", ({ user, headers }) => {
    const remaining = remainingOf(user);
    if (remaining <= 0) {
      throw new HttpError(402, "Solde insuffisant pour la transcription live.");
    }
    const id = `live-${db.newId()}`;
    const session = {
      id,
      token: randomBytes(16).toString("base64url"),
      model: LIVE_MODEL,
      createdAt: Date.now(),
      first: null,
      binaryMessages: 0,
      audioBytes: 0,
      endReceived: false,
      closeCode: null,
      finalized: null,
    };
    sessionsOf(user).push(session);
    const host = headers.host ?? "127.0.0.1";
    return {
      session_identifier: id,
      remaining_live_transcription_seconds_today: remaining,
      max_duration_seconds: Math.min(remaining, 3600),
      ws_url: `ws://${host}${SOCKET_PREFIX}${encodeURIComponent(id)}`,
      token: session.token,
      model: LIVE_MODEL,
    };
  });

  api.post(
    "/live-transcriptions/session/{id}/finalize",
    ({ user, params, body }) => {
      const session = sessionsOf(user).find((s) => s.id === params.id);
      if (!session) throw new HttpError(404, "Session live introuvable");
      if (session.finalized)
        throw new HttpError(409, "Session live déjà finalisée");
      const fields = body && typeof body === "object" ? body : {};
      const duration = Number(fields.duration_seconds ?? 0);
      if (!Number.isFinite(duration) || duration < 0) {
        throw new HttpError(422, "duration_seconds invalide");
      }
      // Form encoding turns line breaks into CRLF; the transcript keeps plain ones.
      const text =
        typeof fields.text === "string"
          ? fields.text.replace(/\r\n/g, "\n")
          : "";
      const audio =
        fields.audio_file && typeof fields.audio_file === "object"
          ? fields.audio_file
          : null;
      session.finalized = {
        text,
        duration_seconds: fields.duration_seconds ?? null,
        detected_language: fields.detected_language ?? null,
        audio: audio
          ? { filename: audio.filename, type: audio.type, size: audio.size }
          : null,
      };
      Object.defineProperty(session, "audioBytes_", {
        value: audio?.bytes ?? null,
        writable: true,
      });
      let identifier = null;
      if (text.trim() !== "" || audio) {
        user.live_seconds_today = Math.max(
          0,
          remainingOf(user) - Math.ceil(duration),
        );
        identifier = `live-${session.id.slice(5)}-${db.newId()}`;
        const created = transcription(
          identifier,
          "Transcription live du " + new Date().toLocaleDateString("fr-FR"),
          user.id,
          null,
          null,
          null,
        );
        created.duration = Math.round(duration);
        created.text = text;
        created.language = fields.detected_language ?? null;
        db.transcriptions.push(created);
        api.push([user.id], "TRANSCRIPTION_CREATED", preview(created));
      }
      return {
        remaining_live_transcription_seconds_today: remainingOf(user),
        transcription_identifier: identifier,
      };
    },
  );

  api.upgrade(
    (pathname) => pathname.startsWith(SOCKET_PREFIX),
    (request, socket, head, url) => {
      let id = null;
      try {
        id = decodeURIComponent(url.pathname.slice(SOCKET_PREFIX.length));
      } catch {
        id = null;
      }
      wss.handleUpgrade(request, socket, head, (ws) => {
        sockets.add(ws);
        ws.on("close", () => sockets.delete(ws));
        ws.on("error", () => sockets.delete(ws));
        const found = id ? findSession(id) : null;
        if (!found || found.session.finalized)
          return ws.close(4004, "unknown session");
        serve(ws, found.user, found.session);
      });
    },
  );

  function serve(ws, user, session) {
    const wordEvery = user.live_word_every ?? 3;
    let step = 0;
    let pending = null;
    let balanceTimer = null;
    const send = (tokens, finished = false) => {
      if (ws.readyState === ws.OPEN)
        ws.send(JSON.stringify({ tokens, finished }));
    };
    const commit = (token) => ({
      text: token.text,
      is_committed: true,
      language: "fr",
    });
    ws.on("close", (code) => {
      session.closeCode = code;
      clearTimeout(balanceTimer);
    });
    ws.on("message", (data, isBinary) => {
      if (session.first === null) {
        let first = null;
        try {
          first = isBinary ? null : JSON.parse(String(data));
        } catch {
          first = null;
        }
        if (
          !first ||
          typeof first !== "object" ||
          first.model !== session.model
        ) {
          return ws.close(4000, "invalid configuration");
        }
        if (first.token !== session.token)
          return ws.close(4001, "invalid token");
        session.first = first;
        const remaining = remainingOf(user);
        if (remaining <= 0) return ws.close(4002, "insufficient balance");
        // The service enforces the allowance by wall clock.
        balanceTimer = setTimeout(
          () => ws.close(4002, "insufficient balance"),
          remaining * 1000,
        );
        return;
      }
      if (isBinary) {
        session.binaryMessages += 1;
        session.audioBytes += data.length;
        if (session.binaryMessages % wordEvery !== 0) return;
        const word = {
          text: SCRIPT[step % SCRIPT.length],
          is_committed: false,
        };
        step += 1;
        send(pending ? [commit(pending), word] : [word]);
        pending = word;
        return;
      }
      if (String(data) === "") {
        session.endReceived = true;
        send(pending ? [commit(pending)] : [], true);
        pending = null;
      }
    });
  }

  // Tests: see the sessions, read a finalised recording, set the allowance,
  // close the live sockets with a code.
  const publicSession = (s) => ({
    id: s.id,
    first: s.first,
    binaryMessages: s.binaryMessages,
    audioBytes: s.audioBytes,
    endReceived: s.endReceived,
    closeCode: s.closeCode,
    finalized: s.finalized,
  });
  api.control("GET", "/live", () => ({
    sockets: sockets.size,
    sessions: db.users.flatMap((u) =>
      (u.live_sessions ?? []).map(publicSession),
    ),
  }));
  api.control("GET", "/live/{id}/audio", ({ params }) => {
    const found = findSession(params.id);
    const bytes = found?.session.audioBytes_;
    if (!bytes) throw new HttpError(404, "No audio");
    return {
      type: found.session.finalized.audio.type,
      base64: bytes.toString("base64"),
    };
  });
  api.control("POST", "/live/usage", ({ body }) => {
    const user = db.userByEmail(body?.email ?? db.settings.demoEmail);
    if (!user) throw new HttpError(404, "Unknown user");
    if (body?.seconds !== undefined)
      user.live_seconds_today = Number(body.seconds);
    if (body?.wordEvery !== undefined)
      user.live_word_every = Math.max(1, Number(body.wordEvery));
    return {
      remaining: remainingOf(user),
      wordEvery: user.live_word_every ?? 3,
    };
  });
  api.control("POST", "/live/close", ({ body }) => {
    const code = Number(body?.code ?? 1000);
    let closed = 0;
    for (const ws of [...sockets]) {
      ws.close(code, String(body?.reason ?? ""));
      closed += 1;
    }
    return reply(200, { closed });
  });
}
