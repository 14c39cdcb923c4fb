// Content-Disposition for a downloaded file named after a title: an ASCII
// name for old readers and the exact UTF-8 name in `filename*` (RFC 6266 /
// RFC 5987), where only attr-chars stay unencoded.

const encodeExtended = (text) =>
  encodeURIComponent(text).replace(
    /['()*!]/g,
    (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase(),
  );

/** `name` is the file name without extension; control characters, quotes and slashes go. */
export function disposition(name, extension, fallback = "transcription") {
  const plain =
    (name || fallback)
      .normalize("NFD")
      .replace(/[\u0300-\u036f]/g, "")
      .replace(/[^A-Za-z0-9 _-]/g, "")
      .trim()
      .replace(/\s+/g, "_")
      .slice(0, 80) || fallback;
  // eslint-disable-next-line no-control-regex
  const full = `${(name || fallback).replace(/[\\/\u0000-\u001f\u007f"]/g, "").slice(0, 120)}.${extension}`;
  return `attachment; filename="${plain}.${extension}"; filename*=UTF-8''${encodeExtended(full)}`;
}
