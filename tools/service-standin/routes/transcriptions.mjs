// Transcript documents (read, status, editable switch, delete), processing
// that finishes on its own, placing and copying transcriptions.
import { checkTagList } from "../lib/tagRules.mjs";
import { HttpError, noContent } from "../lib/http.mjs";
import { preview } from "../lib/data.mjs";
import { documentOf, finishProcessing } from "../lib/transcripts.mjs";

const FINISH_CHECK_MS = 250;

/** A content the page can show again: turns with sentences, events a list. */
function validContent(content) {
  if (!content || typeof content !== "object" || Array.isArray(content))
    return false;
  if (!Array.isArray(content.segments)) return false;
  const turnsOk = content.segments.every(
    (s) =>
      s &&
      Number.isFinite(s.id) &&
      Number.isFinite(s.speaker_id) &&
      Array.isArray(s.sentences) &&
      s.sentences.every((x) => x && typeof x.text === "string"),
  );
  return (
    turnsOk && (content.events === undefined || Array.isArray(content.events))
  );
}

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

  /** Publishing is the owner's (or, in a team, an administrator's) decision. */
  function sharingChanges(user, t, body) {
    const owner =
      t.team_id === null
        ? t.user_id === user.id
        : t.user_id === user.id || db.roleIn(t.team_id, user.id) === "admin";
    if (!owner)
      throw new HttpError(
        403,
        "Seul le propriétaire peut partager cette transcription",
      );
    const changes = {};
    if ("shared" in body) {
      if (typeof body.shared !== "boolean")
        throw new HttpError(422, "shared doit être un booléen");
      changes.shared = body.shared;
    }
    if ("share_parameters" in body) {
      const p = body.share_parameters;
      if (
        !p ||
        typeof p.show_tags !== "boolean" ||
        typeof p.show_pinned_chats !== "boolean"
      )
        throw new HttpError(422, "Paramètres de partage invalides");
      changes.share_parameters = {
        show_tags: p.show_tags,
        show_pinned_chats: p.show_pinned_chats,
      };
    }
    return changes;
  }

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
    if ("shared" in body || "share_parameters" in body) {
      Object.assign(changes, sharingChanges(user, t, body));
    }
    const rest = Object.keys(body).filter(
      (k) => !["editable", "shared", "share_parameters"].includes(k),
    );
    if (rest.length > 0 && !canChange(user, t)) {
      throw new HttpError(403, "Cette transcription est en lecture seule");
    }
    if (typeof body.title === "string") changes.title = body.title;
    if (typeof body.infos?.title === "string") changes.title = body.infos.title;
    if (typeof body.context === "string") changes.context = body.context;
    if ("tags" in body) changes.tags = checkTagList(body.tags);
    if (typeof body.infos?.context === "string")
      changes.context = body.infos.context;
    const pushed = { ...changes };
    if (body.content !== undefined) {
      if (!validContent(body.content))
        throw new HttpError(422, "Contenu de transcription invalide");
      t.content = body.content;
      delete t.preview;
      pushed.content = body.content;
    }
    Object.assign(t, changes);
    if ("title" in changes || "context" in changes)
      pushed.infos = documentOf(t).infos;
    api.push(audience(t), "TRANSCRIPTION_UPDATED", {
      identifier: t.identifier,
      team_id: t.team_id,
      ...pushed,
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

  // Moving a transcription to another space (personal ↔ team, or between
  // teams) is a transfer: only its owner may take a personal one out, and
  // only the team's owner may take one out of the team.
  function checkTransfer(user, t, teamId) {
    if (teamId !== null && db.roleIn(teamId, user.id) === null) {
      throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
    }
    if (t.team_id === null) {
      if (t.user_id !== user.id)
        throw new HttpError(403, "Transcription non transférable");
      return;
    }
    const team = db.teams.find((x) => x.id === t.team_id);
    if (!team || team.owner_id !== user.id) {
      throw new HttpError(
        403,
        "Seul le propriétaire de l'équipe peut transférer ses transcriptions",
      );
    }
  }

  function pushPlacement(t, before) {
    const audience = db.audience(t.team_id, t.user_id);
    if (before.team_id === t.team_id) {
      api.push(audience, "TRANSCRIPTION_UPDATED", {
        identifier: t.identifier,
        team_id: t.team_id,
        folder_id: t.folder_id,
        order: t.order,
      });
      return;
    }
    // A transfer: those who lose sight of it see it go, the others get the whole preview.
    const gone = db
      .audience(before.team_id, before.user_id)
      .filter((id) => !audience.includes(id));
    if (gone.length)
      api.push(gone, "TRANSCRIPTION_DELETED", { identifier: t.identifier });
    api.push(audience, "TRANSCRIPTION_UPDATED", preview(t));
  }

  api.put("/transcriptions/reorder", ({ user, body }) => {
    const items = Array.isArray(body?.transcriptions)
      ? body.transcriptions
      : null;
    if (!items) throw new HttpError(422, "Liste de transcriptions attendue");
    const teamId = body.team_id ?? null;
    // Everything is checked before anything changes.
    const planned = items.map((item) => {
      const t = transcriptionFor(user, item?.identifier);
      if (t.team_id !== teamId) checkTransfer(user, t, teamId);
      const folderId = item.folder_id ?? null;
      checkFolder(user, folderId, teamId);
      return { t, folderId, order: item.order ?? t.order };
    });
    for (const { t, folderId, order } of planned) {
      const before = { team_id: t.team_id, user_id: t.user_id };
      if (t.team_id !== teamId && teamId === null) t.user_id = user.id;
      t.team_id = teamId;
      t.folder_id = folderId;
      t.order = order;
      pushPlacement(t, before);
    }
    return { updated: planned.length };
  });

  api.post("/transcription/{identifier}/copy", ({ user, params, body }) => {
    const source = transcriptionFor(user, params.identifier);
    const teamId = body?.team_id ?? null;
    if (teamId !== null && db.roleIn(teamId, user.id) === null) {
      throw new HttpError(403, "Vous n'êtes pas membre de cette équipe");
    }
    // Out of a team, only its owner or, for an editable transcription, a member may copy.
    if (source.team_id !== null && source.team_id !== teamId) {
      const team = db.teams.find((x) => x.id === source.team_id);
      if (team?.owner_id !== user.id && source.editable !== true) {
        throw new HttpError(
          403,
          "Vous n'avez pas les permissions pour copier cette transcription en dehors de l'équipe",
        );
      }
    }
    const folderId = body?.folder_id ?? null;
    checkFolder(user, folderId, teamId);
    const copy = {
      ...structuredClone(source),
      identifier: `${source.identifier}-copie-${db.newId()}`,
      user_id: user.id,
      team_id: teamId,
      folder_id: folderId,
      order: body?.order ?? null,
      created_at: new Date().toISOString(),
    };
    db.transcriptions.push(copy);
    api.push(
      db.audience(teamId, user.id),
      "TRANSCRIPTION_CREATED",
      preview(copy),
    );
    const team = db.teams.find((x) => x.id === teamId);
    return {
      transcription_identifier: copy.identifier,
      message: team
        ? `Transcription copiée dans l'équipe ${team.name}`
        : "Transcription copiée dans votre espace personnel",
    };
  });
}
