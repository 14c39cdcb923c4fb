// Summaries: the user's templates (outline, instructions, favourite), the
// outline proposal and the written summary file of a transcript the user can read.
import { binary, HttpError, noContent } from "../lib/http.mjs";
import { disposition } from "../lib/disposition.mjs";
import { documentOf } from "../lib/transcripts.mjs";
import {
  proposeOutline,
  summaryBlocks,
  SUMMARY_FORMATS,
  SUMMARY_LANGUAGES,
  SUMMARY_LENGTHS,
  SUMMARY_RENDERERS,
} from "../lib/summaries.mjs";

const TITLE_LIMIT = 200;
const INSTRUCTIONS_LIMIT = 500;
const SECTIONS_LIMIT = 50;
const HEADING_LIMIT = 300;

// The demo account starts with two: one plain, one whose title is hostile text.
const seedTemplates = (user) =>
  user.id !== 1
    ? []
    : [
        {
          id: 1,
          title: "Compte rendu",
          structure: [
            { title: "Décisions", subtitles: ["Budget", "Calendrier"] },
            { title: "Actions à mener", subtitles: [] },
          ],
          custom_instructions: "Ton formel.",
          is_favorite: false,
        },
        {
          id: 2,
          title: '<img src=x onerror="window.__pwned=1">Modèle piégé',
          structure: [
            {
              title: "<script>window.__pwned=1</script>",
              subtitles: ["**gras** & <b>"],
            },
          ],
          custom_instructions: null,
          is_favorite: false,
        },
      ];

function outlineOf(value) {
  if (
    !Array.isArray(value) ||
    value.length === 0 ||
    value.length > SECTIONS_LIMIT
  )
    throw new HttpError(422, "Plan invalide");
  return value.map((section) => {
    const ok =
      section &&
      typeof section.title === "string" &&
      section.title.length <= HEADING_LIMIT &&
      Array.isArray(section.subtitles) &&
      section.subtitles.length <= SECTIONS_LIMIT &&
      section.subtitles.every(
        (s) => typeof s === "string" && s.length <= HEADING_LIMIT,
      );
    if (!ok) throw new HttpError(422, "Plan invalide");
    return { title: section.title, subtitles: [...section.subtitles] };
  });
}

function instructionsOf(value) {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || value.length > INSTRUCTIONS_LIMIT)
    throw new HttpError(422, "Instructions invalides");
  return value.trim() === "" ? null : value;
}

export default function register(api) {
  const { db } = api;
  // Kept on the user record, so a data reset brings the seed back.
  const templatesOf = (user) => (user.summaryTemplates ??= seedTemplates(user));
  const own = (user, id) => {
    const template = templatesOf(user).find((t) => String(t.id) === String(id));
    if (!template) throw new HttpError(404, "Modèle introuvable");
    return template;
  };

  function fields(user, body, id = null) {
    if (!body || typeof body !== "object" || Array.isArray(body))
      throw new HttpError(422, "Corps de requête invalide");
    const title = typeof body.title === "string" ? body.title.trim() : "";
    if (title === "" || title.length > TITLE_LIMIT)
      throw new HttpError(422, "Titre de modèle invalide");
    if (templatesOf(user).some((t) => t.title === title && t.id !== id))
      throw new HttpError(409, "Un modèle avec ce titre existe déjà.");
    return {
      title,
      structure: outlineOf(body.structure),
      custom_instructions: instructionsOf(body.custom_instructions),
    };
  }

  function readable(user, identifier) {
    const t = db.transcriptions.find((x) => x.identifier === identifier);
    const allowed =
      t &&
      (t.team_id === null || t.team_id === undefined
        ? t.user_id === user.id
        : db.roleIn(t.team_id, user.id) !== null);
    if (!allowed) throw new HttpError(404, "Transcription introuvable");
    const document = documentOf(t);
    if (document.status !== "completed")
      throw new HttpError(409, "La transcription n'est pas terminée");
    return document;
  }

  api.get("/summary/templates", ({ user }) => templatesOf(user));

  api.post("/summary/template", ({ user, body }) => {
    const template = {
      id: db.newId(),
      ...fields(user, body),
      is_favorite: false,
    };
    if (body.is_favorite === true) template.is_favorite = true;
    templatesOf(user).push(template);
    return template;
  });

  api.put("/summary/template/{id}", ({ user, params, body }) => {
    const template = own(user, params.id);
    Object.assign(template, fields(user, body, template.id));
    if (typeof body.is_favorite === "boolean")
      template.is_favorite = body.is_favorite;
    return template;
  });

  api.delete("/summary/template/{id}", ({ user, params }) => {
    const template = own(user, params.id);
    const list = templatesOf(user);
    list.splice(list.indexOf(template), 1);
    return noContent();
  });

  api.post("/summary/outline/{identifier}", ({ user, params, body }) => {
    const language = body?.language ?? "fr";
    if (!SUMMARY_LANGUAGES.includes(language))
      throw new HttpError(422, "Langue inconnue");
    const document = readable(user, params.identifier);
    return proposeOutline(document.content, language);
  });

  api.post("/summary/generate/{identifier}", ({ user, params, body }) => {
    if (!body || typeof body !== "object")
      throw new HttpError(422, "Corps de requête invalide");
    const structure = outlineOf(body.structure);
    if (
      typeof body.length !== "string" ||
      !Object.hasOwn(SUMMARY_LENGTHS, body.length)
    )
      throw new HttpError(422, "Longueur inconnue");
    if (!SUMMARY_LANGUAGES.includes(body.language))
      throw new HttpError(422, "Langue inconnue");
    const type = SUMMARY_FORMATS[body.export_format];
    if (!type) throw new HttpError(422, "Format inconnu");
    instructionsOf(body.custom_instructions);
    const document = readable(user, params.identifier);
    const file = SUMMARY_RENDERERS[body.export_format](
      summaryBlocks(document, { structure, length: body.length }),
    );
    return binary(200, file, {
      "Content-Type": type,
      "Content-Length": String(file.length),
      "Content-Disposition": disposition(
        `Résumé - ${document.infos.title || "Transcription"}`,
        body.export_format,
        "resume",
      ),
    });
  });
}
