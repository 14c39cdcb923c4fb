// Quick actions of the assistant, read only here: prompts (which a new
// transcription may run when it is done) and other kinds, each with an order key.
import { byOrder } from "../lib/data.mjs";

const seedActions = () => [
  {
    id: 1,
    type: "prompt",
    label: "Résumé de réunion",
    prompt: "Résume cette réunion en points clés.",
    order: "a0",
  },
  {
    id: 2,
    type: "prompt",
    label: "Actions à mener",
    prompt: "Liste les actions à mener, avec leur responsable.",
    order: "a1",
  },
  { id: 3, type: "summary", label: "Compte rendu", order: "a2" },
];

export default function register(api) {
  // Kept on the user record, so a data reset brings the seed back.
  api.get("/actions", ({ user }) =>
    [...(user.actions ??= seedActions())].sort(byOrder),
  );
}
