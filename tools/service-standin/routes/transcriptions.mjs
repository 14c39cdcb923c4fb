// Transcript documents (read, status, editable switch, delete), processing
// that finishes on its own, placing and copying transcriptions.
import { HttpError, noContent } from "../lib/http.mjs";
import { preview } from "../lib/data.mjs";
import { documentOf, finishProcessing } from "../lib/transcripts.mjs";

const FINISH_CHECK_MS = 250;

export default function register(api) {
  const { db } = api;

  function canUse(user, t) {
    if (t.team_id === null) return t.user_id === user.id;
    return db.roleIn(t.team_id, user.id) !== null;
  }

  function transcriptionFor(user, identifier) {
    const t = db.transcriptions.find((x) => x.identifier === identifier);
    if (!t || !canUse(user, t))
      throw new HttpError(404, "Transcription introuvable");
    return t;
  }

  /** Personal: the owner; team: an administrator, or any member when it is editable. */
  function canChange(user, t) {
    if (t.team_id === null) return t.user_id === user.id;
    return db.roleIn(t.team_id, user.id) === "admin" || t.editable === true;
  }

  const audience = (t) => db.audience(t.team_id, t.user_id);

  // Seeded "processing" transcripts finish when their time comes.
  const finisher = setInterval(() => {
    for (const t of db.transcriptions) {
      if (
        t.status === "processing" &&
        t.complete_at &&
        Date.now() >= t.complete_at
      ) {
        finishProcessing(api, t, "completed");
      }
    }
  }, FINISH_CHECK_MS);
  finisher.unref?.();

  api.get("/users/me/transcription/{identifier}", ({ user, params }) =>
    documentOf(transcriptionFor(user, params.identifier)),
  );

  api.get(
    "/users/me/transcription/{identifier}/status",
    ({ user, params }) => ({
      status: transcriptionFor(user, params.identifier).status,
    }),
  );

  api.put("/users/me/transcription/{identifier}", ({ user, params, body }) => {
    const t = transcriptionFor(user, params.identifier);
    if (!body || typeof body !== "object" || Array.isArray(body)) {
      throw new HttpError(422, "Corps de requête invalide");
    }
    const changes = {};
    if ("editable" in body) {
      if (t.team_id === null)
        throw new HttpError(
          400,
          "Seules les transcriptions d'équipe ont ce réglage",
        );
      if (db.roleIn(t.team_id, user.id) !== "admin") {
        throw new HttpError(
          403,
          "Seuls les administrateurs de l’équipe peuvent changer ce réglage",
        );
      }
      if (typeof body.editable !== "boolean")
        throw new HttpError(422, "editable doit être un booléen");
      changes.editable = body.editable;
    }
    const rest = Object.keys(body).filter((k) => k !== "editable");
    if (rest.length > 0 && !canChange(user, t)) {
      throw new HttpError(403, "Cette transcription est en lecture seule");
    }
    if (typeof body.title === "string") changes.title = body.title;
    if (typeof body.infos?.title === "string") changes.title = body.infos.title;
    if (typeof body.context === "string") changes.context = body.context;
    if (typeof body.infos?.context === "string")
      changes.context = body.infos.context;
    if (body.content && typeof body.content === "object") {
      t.content = body.content;
      delete t.preview;
    }
    Object.assign(t, changes);
    api.push(audience(t), "TRANSCRIPTION_UPDATED", {
      identifier: t.identifier,
      team_id: t.team_id,
      ...changes,
    });
    return documentOf(t);
  });

  api.delete("/users/me/transcription/{identifier}", ({ user, params }) => {
    const t = transcriptionFor(user, params.identifier);
    if (!canChange(user, t))
      throw new HttpError(403, "Cette transcription est en lecture seule");
    const who = audience(t);
    // In place: other route files tell a reset by a new array.
    db.transcriptions.splice(db.transcriptions.indexOf(t), 1);
    api.push(who, "TRANSCRIPTION_DELETED", {
      identifier: t.identifier,
      team_id: t.team_id,
    });
    return noContent();
  });

  // Past jobs, [audio minutes, processing seconds]; the minutes ask for a similar length.
  api.get("/processing_times/{minutes}", ({ params }) => {
    if (!Number.isFinite(Number(params.minutes)))
      throw new HttpError(422, "Durée invalide");
    return db.processingTimes.map((pair) => [...pair]);
  });

  // Tests: finish a processing transcript now, with or without the realtime
  // push; replace the processing-times table.
  api.control(
    "POST",
    "/transcriptions/{identifier}/finish",
    ({ params, body }) => {
      const t = db.transcriptions.find(
        (x) => x.identifier === params.identifier,
      );
      if (!t) throw new HttpError(404, "No such transcription");
      const status = body?.status ?? "completed";
      if (status !== "completed" && status !== "failed") {
        throw new HttpError(400, 'Expected status "completed" or "failed"');
      }
      finishProcessing(api, t, status, body?.push !== false);
      return { identifier: t.identifier, status };
    },
  );

  api.control("POST", "/processing-times", ({ body }) => {
    const table = body?.table;
    if (
      !Array.isArray(table) ||
      !table.every((p) => Array.isArray(p) && p.length === 2)
    ) {
      throw new HttpError(400, 'Expected {"table": [[minutes, seconds], ...]}');
    }
    db.processingTimes = table.map(([m, s]) => [Number(m), Number(s)]);
    return { table: db.processingTimes };
  });

  function checkFolder(user, folderId, teamId) {
    if (folderId === null || folderId === undefined) return;
    const folder = db.folders.find((f) => String(f.id) === String(folderId));
    const usable =
      folder &&
      (folder.team_id === null
        ? folder.user_id === user.id
        : db.roleIn(folder.team_id, user.id));
    if (!usable || folder.team_id !== teamId)
      throw new HttpError(400, "Dossier invalide");
  }

  api.put("/transcriptions/reorder", ({ user, body }) => {
    const items = Array.isArray(body?.transcriptions)
      ? body.transcriptions
      : null;
    if (!items) throw new HttpError(422, "Liste de transcriptions attendue");
    const teamId = body.team_id ?? null;
    const changed = [];
    for (const item of items) {
      const t = transcriptionFor(user, item?.identifier);
      if (t.team_id !== teamId)
        throw new HttpError(
          400,
          "La transcription n'est pas dans cette équipe",
        );
      const folderId = item.folder_id ?? null;
      checkFolder(user, folderId, teamId);
      t.folder_id = folderId;
      t.order = item.order ?? t.order;
      changed.push(t);
    }
    for (const t of changed) {
      api.push(db.audience(t.team_id, t.user_id), "TRANSCRIPTION_UPDATED", {
        identifier: t.identifier,
        team_id: t.team_id,
        folder_id: t.folder_id,
        order: t.order,
      });
    }
    return { updated: changed.length };
  });

  api.post("/transcription/{identifier}/copy", ({ user, params, body }) => {
    const source = transcriptionFor(user, params.identifier);
    const teamId = body?.team_id ?? null;
    if (teamId !== null && db.roleIn(teamId, user.id) === null) {
      throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
    }
    const folderId = body?.folder_id ?? null;
    checkFolder(user, folderId, teamId);
    const copy = {
      ...source,
      identifier: `${source.identifier}-copie-${db.newId()}`,
      user_id: user.id,
      team_id: teamId,
      folder_id: folderId,
      order: body?.order ?? null,
      tags: [...(source.tags ?? [])],
      created_at: new Date().toISOString(),
    };
    db.transcriptions.push(copy);
    api.push(
      db.audience(teamId, user.id),
      "TRANSCRIPTION_CREATED",
      preview(copy),
    );
    return preview(copy);
  });
}
