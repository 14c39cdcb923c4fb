// Files made from a transcript: its audio (signed links, byte ranges), the
// exports in four formats and, for debugging, the audio of one turn.
import { binary, HttpError } from "../lib/http.mjs";
import {
  parseRange,
  validSignature,
  wavExcerpt,
  wavRange,
  wavSize,
} from "../lib/audio.mjs";
import { EXPORT_TYPES, exportBlocks } from "../lib/exports.mjs";
import { documentOf } from "../lib/transcripts.mjs";
import { disposition } from "../lib/disposition.mjs";

const LANGUAGES = new Set(["en", "fr", "es", "de", "it", "pt", "nl"]);

export default function register(api) {
  const { db } = api;

  function find(user, identifier) {
    const t = db.transcriptions.find((x) => x.identifier === identifier);
    const allowed =
      t &&
      (t.team_id === null
        ? t.user_id === user.id
        : db.roleIn(t.team_id, user.id) !== null);
    if (!allowed) throw new HttpError(404, "Transcription introuvable");
    return t;
  }

  // The audio element sends no session: the signed link is the right.
  api.get(
    "/audio/{file}",
    ({ params, query, headers }) => {
      const identifier = params.file.replace(/\.wav$/, "");
      if (
        !validSignature(
          identifier,
          query.get("expires"),
          query.get("signature"),
        )
      )
        throw new HttpError(403, "Lien audio invalide ou expiré");
      const t = db.transcriptions.find((x) => x.identifier === identifier);
      if (!t || t.status !== "completed" || !(t.duration > 0))
        throw new HttpError(404, "Audio introuvable");
      const size = wavSize(t.duration);
      const range = parseRange(headers.range, size);
      const common = {
        "Content-Type": "audio/wav",
        "Accept-Ranges": "bytes",
        "Cache-Control": "private, max-age=3600",
      };
      if (range === "unsatisfiable")
        return binary(416, Buffer.alloc(0), {
          ...common,
          "Content-Range": `bytes */${size}`,
        });
      if (!range)
        return binary(200, wavRange(t.duration, 0, size - 1), {
          ...common,
          "Content-Length": String(size),
        });
      return binary(206, wavRange(t.duration, range.start, range.end), {
        ...common,
        "Content-Length": String(range.end - range.start + 1),
        "Content-Range": `bytes ${range.start}-${range.end}/${size}`,
      });
    },
    { auth: false },
  );

  api.get("/export/{identifier}", ({ user, params, query }) => {
    const t = find(user, params.identifier);
    const format = query.get("format") ?? "docx";
    const kind = EXPORT_TYPES[format];
    if (!kind) throw new HttpError(422, "Format d'export inconnu");
    const language = query.get("language") ?? "";
    if (language && !LANGUAGES.has(language))
      throw new HttpError(422, "Langue d'export inconnue");
    const document = documentOf(t);
    if (document.status !== "completed")
      throw new HttpError(409, "La transcription n'est pas terminée");
    const body = kind.render(exportBlocks(document, language));
    return binary(200, body, {
      "Content-Type": kind.type,
      "Content-Length": String(body.length),
      "Content-Disposition": disposition(document.infos.title, format),
    });
  });

  api.post("/debug/audio-segment/{identifier}", ({ user, params, body }) => {
    const t = find(user, params.identifier);
    const editable =
      t.team_id === null
        ? t.user_id === user.id
        : db.roleIn(t.team_id, user.id) === "admin" || t.editable === true;
    if (!editable)
      throw new HttpError(403, "Cette transcription est en lecture seule");
    const start = Number(body?.start_time);
    const end = Number(body?.end_time);
    if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start)
      throw new HttpError(422, "Intervalle audio invalide");
    if (t.status !== "completed" || !(t.duration > 0))
      throw new HttpError(404, "Audio introuvable");
    const file = wavExcerpt(t.duration, start, end);
    return binary(200, file, {
      "Content-Type": "audio/wav",
      "Content-Length": String(file.length),
      file_name: `segment_${Math.round(start)}-${Math.round(end)}.wav`,
    });
  });
}
