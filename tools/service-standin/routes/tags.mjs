// The user's tags (read). Applying and creating tags belong to the tag picker.
export default function register(api) {
  api.get("/tags", () => api.db.tags.map((t) => ({ ...t })));
}
