// The signed-in user, the profile the welcome wizard saves, the special
// versions and the usage record.
import { HttpError, noContent } from "../lib/http.mjs";
import { publicUser } from "../lib/data.mjs";

const NAME_MAX = 100;
const KNOWN_SPECIALITIES = [
  "STUDENTS",
  "MEDICAL",
  "LEGAL",
  "ENGINEERS",
  "ARCHITECTS",
];
const AVATAR_NAME_MAX = 60;
// International form, as the wizard sends it.
const PHONE = /^\+[1-9]\d{6,14}$/;

function passwordProblem(password) {
  if (password.length < 8 || !/[A-Z]/.test(password) || !/[0-9]/.test(password))
    return "Le mot de passe doit contenir au moins 8 caractères, une lettre majuscule et un chiffre";
  return null;
}

const bearer = (headers) => (headers.authorization ?? "").replace(/^Bearer /, "");

function name(value, label) {
  if (typeof value !== "string" || !value.trim() || value.length > NAME_MAX)
    throw new HttpError(422, `${label} invalide`);
  return value.trim();
}

export default function register(api) {
  const { db } = api;

  api.get("/users/me", ({ user }) => publicUser(user));

  api.put("/users/me", ({ user, body, headers }) => {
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
    // The settings page sends an empty phone to clear it.
    if (body.phone === "") changes.phone = null;
    else if (body.phone !== undefined && body.phone !== null) {
      if (typeof body.phone !== "string" || !PHONE.test(body.phone))
        throw new HttpError(422, "Numéro de téléphone invalide");
      changes.phone = body.phone;
    }
    // A new password needs the current one; both empty: unchanged.
    const next = typeof body.new_password === "string" ? body.new_password : "";
    if (next !== "") {
      if (body.actual_password !== user.password)
        throw new HttpError(400, "Mot de passe actuel incorrect");
      const problem = passwordProblem(next);
      if (problem) throw new HttpError(422, problem);
      changes.password = next;
    }
    Object.assign(user, changes);
    if (changes.password) {
      // The other sessions end; the one that changed it goes on.
      for (const [token, userId] of db.tokens) {
        if (userId === user.id && token !== bearer(headers)) db.tokens.delete(token);
      }
    }
    return publicUser(user);
  });

  api.put("/users/me/avatar", ({ user, body }) => {
    const wanted = body?.avatar_name;
    if (typeof wanted !== "string" || !wanted.trim() || wanted.length > AVATAR_NAME_MAX)
      throw new HttpError(422, "Nom d'avatar invalide");
    user.avatar_name = wanted.trim();
    return publicUser(user);
  });

  // The account goes with everything that is only its own: personal
  // transcripts and folders, tags, the teams and organisation it owns, and
  // every open session.
  api.delete("/users/me", ({ user }) => {
    const ownedTeams = new Set(
      db.teams.filter((t) => t.owner_id === user.id).map((t) => t.id),
    );
    db.teams = db.teams.filter((t) => !ownedTeams.has(t.id));
    db.memberships = db.memberships.filter(
      (m) => m.user_id !== user.id && !ownedTeams.has(m.team_id),
    );
    for (const i of db.invitations) {
      if (ownedTeams.has(i.team_id)) i.status = "cancelled";
    }
    const personal = (item) =>
      item.user_id === user.id && (item.team_id ?? null) === null;
    db.folders = db.folders.filter(
      (f) => !personal(f) && !ownedTeams.has(f.team_id),
    );
    db.transcriptions = db.transcriptions.filter(
      (t) => !personal(t) && !ownedTeams.has(t.team_id),
    );
    db.tags = db.tags.filter((t) => t.user_id !== user.id);
    const owned = db.organizations.filter((o) => o.owner_id === user.id);
    db.organizations = db.organizations.filter((o) => o.owner_id !== user.id);
    for (const u of db.users) {
      if (owned.some((o) => o.id === u.organization_id)) u.organization_id = null;
    }
    for (const o of db.organizations) {
      o.members = (o.members ?? []).filter((m) => m.id !== user.id);
    }
    db.users = db.users.filter((u) => u !== user);
    for (const [token, userId] of db.tokens) {
      if (userId === user.id) db.tokens.delete(token);
    }
    return noContent();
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
