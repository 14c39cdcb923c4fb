// The signed-in user, the profile the welcome wizard saves, the special
// versions and the usage record.
import { HttpError } from "../lib/http.mjs";
import { publicUser } from "../lib/data.mjs";

const NAME_MAX = 100;
const KNOWN_SPECIALITIES = [
  "STUDENTS",
  "MEDICAL",
  "LEGAL",
  "ENGINEERS",
  "ARCHITECTS",
];
// International form, as the wizard sends it.
const PHONE = /^\+[1-9]\d{6,14}$/;

function name(value, label) {
  if (typeof value !== "string" || !value.trim() || value.length > NAME_MAX)
    throw new HttpError(422, `${label} invalide`);
  return value.trim();
}

export default function register(api) {
  const { db } = api;

  api.get("/users/me", ({ user }) => publicUser(user));

  api.put("/users/me", ({ user, body }) => {
    if (!body || typeof body !== "object" || Array.isArray(body))
      throw new HttpError(422, "Corps de requête invalide");
    // The address is changed elsewhere, with its own check.
    if (
      typeof body.email !== "string" ||
      body.email.trim().toLowerCase() !== user.email.toLowerCase()
    )
      throw new HttpError(403, "L'adresse e-mail ne peut pas être changée ici");
    const changes = {
      first_name: name(body.first_name, "Prénom"),
      last_name: body.last_name === "" ? "" : name(body.last_name, "Nom"),
    };
    if ("special_version" in body) {
      const wanted = body.special_version;
      const known = db.specialVersions.length
        ? db.specialVersions.map((v) => v.name)
        : KNOWN_SPECIALITIES;
      if (wanted !== null && !known.includes(wanted))
        throw new HttpError(422, "Spécialisation inconnue");
      changes.special_version = wanted;
    }
    if (body.phone !== undefined && body.phone !== null) {
      if (typeof body.phone !== "string" || !PHONE.test(body.phone))
        throw new HttpError(422, "Numéro de téléphone invalide");
      changes.phone = body.phone;
    }
    Object.assign(user, changes);
    return publicUser(user);
  });

  api.get("/special_versions", () => db.specialVersions);

  api.get("/subscription/me", ({ user }) => ({
    plan: "free",
    status: "active",
    remaining_live_transcription_seconds_today: user.live_seconds_today ?? 3600,
    remaining_transcription_minutes: 300,
    is_organization_owner: db.organizations.some((o) => o.owner_id === user.id),
  }));
}
