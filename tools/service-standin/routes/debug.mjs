// Debug downloads and the rerun of the language-model correction pass.
import { HttpError, reply } from "../lib/http.mjs";
import { contentOf, documentOf } from "../lib/transcripts.mjs";

export default function register(api) {
  const { db } = api;

  function readable(user, identifier) {
    const t = db.transcriptions.find((x) => x.identifier === identifier);
    const allowed =
      t &&
      (t.team_id === null
        ? t.user_id === user.id
        : db.roleIn(t.team_id, user.id) !== null);
    if (!allowed) throw new HttpError(404, "Transcription introuvable");
    return t;
  }

  // The file name keeps only safe characters of the identifier.
  const fileName = (t, suffix) =>
    `transcription-${t.identifier.replace(/[^A-Za-z0-9_-]/g, "_")}${suffix}`;

  api.get("/debug/transcription-json/{identifier}", ({ user, params }) => {
    const t = readable(user, params.identifier);
    return reply(200, documentOf(t), {
      "Content-Disposition": `attachment; filename="${fileName(t, ".json")}"`,
    });
  });

  // The stand-in has no audio files: the bundle holds the document and the audio link.
  api.get(
    "/debug/transcription-json-audio/{identifier}",
    ({ user, params }) => {
      const t = readable(user, params.identifier);
      return reply(
        200,
        { transcription: documentOf(t), audio_link: t.audio_link ?? null },
        {
          "Content-Disposition": `attachment; filename="${fileName(t, "-audio.json")}"`,
        },
      );
    },
  );

  // Marks every word below 0.7 confidence as corrected by the language model.
  api.post(
    "/debug/recorrect-transcription/{identifier}",
    ({ user, params }) => {
      const t = readable(user, params.identifier);
      const content = contentOf(t);
      let corrected = 0;
      for (const segment of content?.segments ?? []) {
        for (const sentence of segment.sentences ?? []) {
          for (const word of sentence.words ?? []) {
            if (word.probability < 0.7 && !word.corrected_by_llm) {
              word.corrected_by_llm = true;
              corrected++;
            }
          }
        }
      }
      return { identifier: t.identifier, corrected };
    },
  );
}
