// The public page's read of a shared transcript: no account needed, and only
// what the owner chose to publish. A transcript that is not shared answers
// exactly like one that does not exist.
import { HttpError } from "../lib/http.mjs";
import { documentOf } from "../lib/transcripts.mjs";

/** The document without what belongs to the account (owner, team, folder) or was not published. */
export function publicDocument(t) {
  const document = documentOf(t);
  const parameters = {
    show_tags: document.share_parameters?.show_tags === true,
    show_pinned_chats: document.share_parameters?.show_pinned_chats === true,
  };
  return {
    identifier: document.identifier,
    status: document.status,
    created_at: document.created_at,
    audio_link: document.audio_link,
    shared: true,
    share_parameters: parameters,
    tags: parameters.show_tags ? document.tags : [],
    infos: {
      title: document.infos.title,
      duration: document.infos.duration,
    },
    content: document.content,
  };
}

export default function register(api) {
  const { db } = api;

  api.get(
    "/share/transcription/{identifier}",
    ({ params }) => {
      const t = db.transcriptions.find(
        (x) => x.identifier === params.identifier,
      );
      if (!t || t.shared !== true)
        throw new HttpError(404, "Transcription introuvable");
      return publicDocument(t);
    },
    { auth: false },
  );
}
