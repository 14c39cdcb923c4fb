// The signed-in user, the special versions and the usage record.
import { publicUser } from "../lib/data.mjs";

export default function register(api) {
  const { db } = api;

  api.get("/users/me", ({ user }) => publicUser(user));

  api.get("/special_versions", () => db.specialVersions);

  api.get("/subscription/me", ({ user }) => ({
    plan: "free",
    status: "active",
    remaining_live_transcription_seconds_today: user.live_seconds_today ?? 3600,
    remaining_transcription_minutes: 300,
  }));
}
