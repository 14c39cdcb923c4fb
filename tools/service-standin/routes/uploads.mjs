// Uploaded audio files and new transcriptions made from them. An upload is kept
// under its file name until a transcription uses it or the client discards it;
// a draft (an upload made elsewhere, named by an "upload_id") is created through
// the control routes. A new transcription is "processing" for a short while and
// then "completed", each step pushed on the realtime socket.
import { randomBytes } from "node:crypto";
import { HttpError, noContent, reply } from "../lib/http.mjs";
import { preview, transcription } from "../lib/data.mjs";
import { finishProcessing } from "../lib/transcripts.mjs";
import { audioDuration } from "../lib/audioDuration.mjs";

export const DEFAULT_COMPLETE_AFTER_MS = 1500;
// The length given to an upload that is not audio ffprobe can read.
export const UNREADABLE_AUDIO_SECONDS = 60;

const DEFAULT_DETAILS = {
  445: "Le service de transcription est momentanément indisponible. Réessayez dans quelques minutes.",
  404: "Brouillon introuvable",
  400: "Brouillon expiré",
};

export default function register(api) {
  const { db } = api;

  // Settings and uploads belong to one seeding of the data: a reset replaces
  // db.users, which drops them too.
  const perSeed = new WeakMap();
  const seedState = () => {
    let state = perSeed.get(db.users);
    if (!state) {
      state = {
        completeAfterMs: DEFAULT_COMPLETE_AFTER_MS,
        uploadDelayMs: 0,
        failures: [],
        discarded: [],
        timers: new Set(),
      };
      perSeed.set(db.users, state);
    }
    return state;
  };
  const uploadsOf = (user) => (user.uploads ??= new Map());
  const draftsOf = (user) => (user.drafts ??= new Map());

  api.post("/file", async ({ user, body }) => {
    const file = body && typeof body === "object" ? body.file : null;
    if (!file || typeof file !== "object" || !file.bytes) {
      throw new HttpError(422, 'Aucun fichier reçu (champ "file")');
    }
    if (file.size === 0) throw new HttpError(422, "Le fichier est vide");
    // Only the last path element of the client's name is kept.
    const name =
      String(file.filename ?? "")
        .split(/[\\/]/)
        .pop() || "fichier";
    uploadsOf(user).set(name, {
      file_name: name,
      size: file.size,
      type: file.type,
      bytes: file.bytes,
      at: Date.now(),
    });
    const delay = seedState().uploadDelayMs;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    return { file_name: name, size: file.size };
  });

  api.delete("/file", ({ user, body }) => {
    const name = body && typeof body === "object" ? body.file_name : null;
    if (typeof name !== "string" || name === "") {
      throw new HttpError(422, "Champ manquant : file_name");
    }
    const upload = uploadsOf(user).get(name);
    if (!upload) throw new HttpError(404, "Fichier introuvable");
    uploadsOf(user).delete(name);
    seedState().discarded.push({ email: user.email, file_name: name });
    return noContent();
  });

  function checkDestination(user, teamId, folderId) {
    if (teamId !== null && db.roleIn(teamId, user.id) === null) {
      throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
    }
    if (folderId === null) return;
    const folder = db.folders.find((f) => String(f.id) === String(folderId));
    const inScope =
      folder &&
      (teamId === null
        ? folder.team_id === null && folder.user_id === user.id
        : folder.team_id === teamId);
    if (!inScope) throw new HttpError(404, "Dossier introuvable");
    return folder.id;
  }

  api.post("/new_transcription", ({ user, body }) => {
    const state = seedState();
    const failure = state.failures[0];
    if (failure) {
      failure.times -= 1;
      if (failure.times <= 0) state.failures.shift();
      throw new HttpError(failure.status, failure.detail);
    }
    if (!body || typeof body !== "object" || Array.isArray(body)) {
      throw new HttpError(422, "Corps de requête invalide");
    }
    const uploadId =
      typeof body.upload_id === "string" ? body.upload_id.trim() : "";
    const fileName = typeof body.file_name === "string" ? body.file_name : "";
    let source;
    if (uploadId) {
      source = draftsOf(user).get(uploadId);
      if (!source) throw new HttpError(404, DEFAULT_DETAILS[404]);
    } else if (fileName) {
      source = uploadsOf(user).get(fileName);
      if (!source) throw new HttpError(404, "Fichier introuvable");
    } else {
      throw new HttpError(400, "Aucun fichier ni brouillon");
    }
    const teamId = body.team_id ?? null;
    const folderId =
      checkDestination(user, teamId, body.folder_id ?? null) ?? null;
    const events = Array.isArray(body.events) ? body.events : [];
    const title =
      typeof body.title === "string" && body.title.trim() !== ""
        ? body.title.trim()
        : source.file_name.replace(/\.[^.]*$/, "") || "Nouvelle transcription";

    const identifier = `t${db.newId()}-${randomBytes(4).toString("hex")}`;
    const created = transcription(
      identifier,
      title,
      user.id,
      teamId,
      folderId,
      typeof body.order === "string" ? body.order : null,
    );
    Object.assign(created, {
      status: "processing",
      duration: null,
      fixture: "recording",
      created_at: new Date().toISOString(),
      context: typeof body.context === "string" ? body.context : "",
      events,
      disable_vad: body.disable_vad === true,
      auto_action_id: Number.isInteger(body.auto_action_id)
        ? body.auto_action_id
        : null,
      num_spks: body.num_spks ?? null,
      file_name: source.file_name,
      upload_id: uploadId || null,
      audio_size: source.size ?? null,
    });
    if (uploadId) draftsOf(user).delete(uploadId);
    else uploadsOf(user).delete(fileName);
    db.transcriptions.push(created);
    const audience = db.audience(teamId, user.id);
    api.push(audience, "TRANSCRIPTION_CREATED", preview(created));

    const transcriptions = db.transcriptions;
    const measured = audioDuration(source.bytes).then((seconds) => {
      created.duration = seconds ?? UNREADABLE_AUDIO_SECONDS;
    });
    const timer = setTimeout(async () => {
      await measured;
      state.timers.delete(timer);
      // A reset in between replaced the data, or a control route finished it.
      if (db.transcriptions !== transcriptions) return;
      if (created.status !== "processing") return;
      finishProcessing(api, created, "completed");
    }, state.completeAfterMs);
    timer.unref?.();
    state.timers.add(timer);
    return { transcription_identifier: identifier };
  });

  // Tests: what was uploaded and discarded, drafts made elsewhere, forced
  // answers of the creation, the processing delay, a slower upload answer.
  const userFor = (email) => {
    const user = db.userByEmail(email ?? db.settings.demoEmail);
    if (!user) throw new HttpError(404, "Unknown user");
    return user;
  };

  api.control("GET", "/uploads", () => ({
    uploads: db.users.flatMap((u) =>
      [...(u.uploads?.values() ?? [])].map((f) => ({
        email: u.email,
        file_name: f.file_name,
        size: f.size,
        type: f.type,
      })),
    ),
    drafts: db.users.flatMap((u) =>
      [...(u.drafts?.values() ?? [])].map((d) => ({ email: u.email, ...d })),
    ),
    discarded: seedState().discarded,
  }));

  api.control("GET", "/uploads/{email}/{name}", ({ params }) => {
    const upload = userFor(params.email).uploads?.get(params.name);
    if (!upload) throw new HttpError(404, "No such upload");
    return { type: upload.type, base64: upload.bytes.toString("base64") };
  });

  api.control("POST", "/uploads", ({ body }) => {
    const state = seedState();
    if (body?.delayMs !== undefined)
      state.uploadDelayMs = Math.max(0, Number(body.delayMs) || 0);
    return { delayMs: state.uploadDelayMs };
  });

  api.control("POST", "/uploads/draft", ({ body }) => {
    const id = String(body?.upload_id ?? "").trim();
    if (!id) throw new HttpError(400, 'Expected {"upload_id"}');
    const draft = {
      upload_id: id,
      file_name: String(body?.file_name ?? "brouillon.m4a"),
      size: 0,
    };
    draftsOf(userFor(body?.email)).set(id, draft);
    return reply(201, draft);
  });

  api.control("POST", "/new-transcription", ({ body }) => {
    const state = seedState();
    if (body?.completeAfterMs !== undefined) {
      state.completeAfterMs = Math.max(0, Number(body.completeAfterMs) || 0);
    }
    if (body?.status !== undefined) {
      const status = Number(body.status);
      if (!Number.isInteger(status) || status < 400 || status > 599) {
        throw new HttpError(400, 'Expected an error "status"');
      }
      state.failures.push({
        status,
        detail:
          body.detail ?? DEFAULT_DETAILS[status] ?? `Forced status ${status}`,
        times:
          body.times === undefined ? 1 : Math.max(1, Number(body.times) || 1),
      });
    }
    return { completeAfterMs: state.completeAfterMs, failures: state.failures };
  });

  api.control("GET", "/transcriptions/{identifier}", ({ params }) => {
    const found = db.transcriptions.find(
      (t) => t.identifier === params.identifier,
    );
    if (!found) throw new HttpError(404, "No such transcription");
    return found;
  });
}
