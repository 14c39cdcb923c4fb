// Feedback: the categories offered and what users send (kept for the tests,
// readable through GET /__control/feedback).
import { HttpError, reply } from "../lib/http.mjs";

export const FEEDBACK_CATEGORIES = [
  { name: "GENERAL", value: "Avis général" },
  { name: "BUG", value: "Signaler un problème" },
  { name: "FEATURE", value: "Suggérer une fonctionnalité" },
  { name: "TRANSCRIPTION", value: "Qualité de la transcription" },
];

const COMMENT_MAX = 5000;

export default function register(api) {
  const { db } = api;

  api.get("/feedback/categories", () =>
    FEEDBACK_CATEGORIES.map((c) => ({ ...c })),
  );

  api.post("/feedback", ({ user, body }) => {
    if (!body || typeof body !== "object" || Array.isArray(body))
      throw new HttpError(422, "Corps de requête invalide");
    const category = FEEDBACK_CATEGORIES.find((c) => c.name === body.category);
    if (!category) throw new HttpError(422, "Catégorie inconnue");
    const rating = body.rating;
    const rated = Number.isInteger(rating) && rating >= 1 && rating <= 5;
    if (!rated && rating !== -1) throw new HttpError(422, "Note invalide");
    if (category.name === "GENERAL" && !rated)
      throw new HttpError(422, "Une note est requise pour un avis général");
    const comment = body.comment ?? "";
    if (typeof comment !== "string" || comment.length > COMMENT_MAX)
      throw new HttpError(422, "Commentaire invalide");
    const about = body.transcription_identifier ?? null;
    if (about !== null) {
      const t = db.transcriptions.find((x) => x.identifier === about);
      const readable =
        t &&
        (t.team_id === null
          ? t.user_id === user.id
          : db.roleIn(t.team_id, user.id) !== null);
      if (!readable) throw new HttpError(404, "Transcription introuvable");
    }
    const entry = {
      id: db.newId(),
      user_id: user.id,
      category: category.name,
      rating,
      comment,
      transcription_identifier: about,
      created_at: new Date().toISOString(),
    };
    db.feedback.push(entry);
    return reply(201, { id: entry.id });
  });

  api.control("GET", "/feedback", () => db.feedback);
}
