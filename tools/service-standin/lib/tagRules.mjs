// What a tag must look like to be stored: the service keeps the text as given
// (the front end shows it as text), within limits.
import { HttpError } from "./http.mjs";

export const TAG_COLORS = ["blue", "green", "red", "yellow", "pink", "gray"];
const TEXT_MAX = 100;
const ID_MAX = 64;

export function checkTag(value) {
  if (!value || typeof value !== "object" || Array.isArray(value))
    throw new HttpError(422, "Tag invalide");
  const identifier = value.identifier;
  if (
    typeof identifier !== "string" ||
    !identifier ||
    identifier.length > ID_MAX
  )
    throw new HttpError(422, "Identifiant de tag invalide");
  const tag = typeof value.tag === "string" ? value.tag.trim() : "";
  if (!tag || tag.length > TEXT_MAX)
    throw new HttpError(422, "Texte de tag invalide");
  if (!TAG_COLORS.includes(value.color))
    throw new HttpError(422, "Couleur de tag invalide");
  return { identifier, tag, color: value.color };
}

export function checkTagList(value) {
  if (!Array.isArray(value))
    throw new HttpError(422, "tags doit être une liste");
  if (value.length > 50) throw new HttpError(422, "Trop de tags");
  return value.map(checkTag);
}
