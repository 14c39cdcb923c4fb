// The user's own tags: read, create, change colour, delete. Each user sees
// and changes only theirs; applying tags to a transcript is in transcriptions.
import { HttpError, noContent, reply } from "../lib/http.mjs";
import { checkTag } from "../lib/tagRules.mjs";

export default function register(api) {
  const { db } = api;
  const view = ({ user_id: _owner, ...tag }) => (void _owner, { ...tag });
  const mine = (user) => db.tags.filter((t) => t.user_id === user.id);

  function ownTag(user, identifier) {
    const tag = mine(user).find((t) => t.identifier === identifier);
    if (!tag) throw new HttpError(404, "Tag introuvable");
    return tag;
  }

  api.get("/tags", ({ user }) => mine(user).map(view));

  api.post("/tags", ({ user, body }) => {
    const tag = checkTag(body);
    if (mine(user).some((t) => t.identifier === tag.identifier))
      throw new HttpError(409, "Ce tag existe déjà");
    if (mine(user).length >= 200) throw new HttpError(422, "Trop de tags");
    const stored = { ...tag, user_id: user.id };
    db.tags.push(stored);
    return reply(201, view(stored));
  });

  api.put("/tags", ({ user, body }) => {
    const tag = checkTag(body);
    const stored = ownTag(user, tag.identifier);
    stored.color = tag.color;
    stored.tag = tag.tag;
    return view(stored);
  });

  api.delete("/tags/{identifier}", ({ user, params }) => {
    const stored = ownTag(user, params.identifier);
    db.tags.splice(db.tags.indexOf(stored), 1);
    return noContent();
  });
}
