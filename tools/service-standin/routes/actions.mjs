// Quick actions of the assistant, per user: list in order, create, update,
// delete and reorder. Prompts carry their full text in `payload.prompt`; a new
// transcription may run one when it is done.
import { HttpError, noContent } from "../lib/http.mjs";
import { byOrder } from "../lib/data.mjs";

const LABEL_LIMIT = 1024;

// Only the demo account starts with actions: the others see the defaults.
const seedActions = (user) =>
  user.id !== 1
    ? []
    : [
        {
          id: 1,
          type: "prompt",
          label: "Résumé de réunion",
          payload: { prompt: "Résume cette réunion en points clés." },
          icon: null,
          order: "a0",
        },
        {
          id: 2,
          type: "prompt",
          label: "Actions à mener",
          payload: {
            prompt: "Liste les actions à mener, avec leur responsable.",
          },
          icon: null,
          order: "a1",
        },
        {
          id: 3,
          type: "summary",
          label: "Compte rendu",
          payload: {},
          icon: null,
          order: "a2",
        },
      ];

function checked(body) {
  if (!body || typeof body !== "object" || Array.isArray(body))
    throw new HttpError(422, "Corps de requête invalide");
  const label = typeof body.label === "string" ? body.label.trim() : "";
  if (label === "") throw new HttpError(422, "Le libellé est obligatoire");
  if (label.length > LABEL_LIMIT) throw new HttpError(422, "Libellé trop long");
  const payload =
    body.payload &&
    typeof body.payload === "object" &&
    !Array.isArray(body.payload)
      ? body.payload
      : {};
  return {
    label,
    type: typeof body.type === "string" ? body.type : "prompt",
    payload,
    icon: typeof body.icon === "string" ? body.icon : null,
    order: typeof body.order === "string" ? body.order : "",
  };
}

export default function register(api) {
  // Kept on the user record, so a data reset brings the seed back.
  const actionsOf = (user) => (user.actions ??= seedActions(user));
  const own = (user, id) => {
    const action = actionsOf(user).find((a) => a.id === Number(id));
    if (!action) throw new HttpError(404, "Action introuvable");
    return action;
  };

  api.get("/actions", ({ user }) => [...actionsOf(user)].sort(byOrder));

  api.post("/actions", ({ user, body }) => {
    const action = { id: api.db.newId(), ...checked(body) };
    actionsOf(user).push(action);
    return action;
  });

  api.put("/actions", ({ user, body }) => {
    const action = own(user, body?.id);
    Object.assign(action, checked(body));
    return action;
  });

  api.delete("/actions/{id}", ({ user, params }) => {
    const action = own(user, params.id);
    const list = actionsOf(user);
    list.splice(list.indexOf(action), 1);
    return noContent();
  });

  api.put("/actions/reorder", ({ user, body }) => {
    if (!Array.isArray(body))
      throw new HttpError(422, "Liste d'actions attendue");
    // Every id is checked before any key changes.
    const planned = body.map((item) => {
      if (typeof item?.order !== "string" || item.order === "")
        throw new HttpError(422, "Clé d'ordre manquante");
      return [own(user, item.id), item.order];
    });
    for (const [action, order] of planned) action.order = order;
    return [...actionsOf(user)].sort(byOrder);
  });
}
