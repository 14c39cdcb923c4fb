// Transcript bodies and the document the client reads, built from a record.
import { fixture, formatDuration, previewText } from "./transcriptFixtures.mjs";
import { audioLinkOf } from "./audio.mjs";

// Generated fixtures kept as JSON text: the long one takes a moment to make,
// and each reader gets its own copy to change.
const made = new Map();

function madeFixture(kind, seedText, duration) {
  const key = [kind, seedText, duration].join("\u0000");
  let entry = made.get(key);
  if (!entry) {
    const { content } = fixture(kind, seedText, duration);
    entry = { json: JSON.stringify(content), preview: previewText(content) };
    made.set(key, entry);
  }
  return entry;
}

// Only an uploaded recording's body follows the record's length.
const sizedBy = (t) =>
  t.fixture === "recording" ? (t.duration ?? undefined) : undefined;

/** The record's body, made from its fixture on first use; null while it has none. */
export function contentOf(t) {
  if (t.content !== undefined) return t.content;
  if (t.status !== "completed") return null;
  t.content = JSON.parse(
    madeFixture(t.fixture ?? "default", t.identifier, sizedBy(t)).json,
  );
  // Notes and flags taken while recording come with the creation request.
  if (Array.isArray(t.events)) t.content.events = t.events;
  return t.content;
}

/** Sidebar preview text: from the body once it exists. */
export function previewOf(t) {
  if (typeof t.preview === "string") return t.preview;
  if (t.status !== "completed") return "";
  if (t.content !== undefined) return previewText(t.content);
  return madeFixture(t.fixture ?? "default", t.identifier, sizedBy(t)).preview;
}

/** The transcription document as GET /users/me/transcription/{id} answers it. */
export function documentOf(t) {
  const minutes = Math.round(((t.duration ?? 0) / 60) * 100) / 100;
  return {
    identifier: t.identifier,
    team_id: t.team_id ?? null,
    folder_id: t.folder_id ?? null,
    user_id: t.user_id,
    status: t.status,
    created_at: t.created_at,
    audio_link: audioLinkOf(t),
    editable: t.editable === true,
    shared: t.shared === true,
    share_parameters: t.share_parameters ?? {
      show_tags: true,
      show_pinned_chats: false,
    },
    tags: t.tags ?? [],
    preview: previewOf(t),
    infos: {
      title: t.title ?? "",
      context: t.context ?? "",
      duration: { minutes, formated: formatDuration(t.duration ?? 0) },
    },
    content: contentOf(t),
  };
}

/**
 * Ends processing: the record becomes "completed" (with a body) or "failed",
 * and the new document is pushed to everyone who sees it unless `push` is false.
 */
export function finishProcessing(api, t, status = "completed", push = true) {
  t.status = status;
  delete t.complete_at;
  if (status === "completed") {
    delete t.content;
    if (!t.duration) t.duration = 240;
  }
  if (push) {
    api.push(
      api.db.audience(t.team_id, t.user_id),
      "TRANSCRIPTION_UPDATED",
      documentOf(t),
    );
  }
}
