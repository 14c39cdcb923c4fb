// The length of an uploaded recording, read from its container by ffprobe
// (installed with FFmpeg, which the desktop build needs anyway). The stand-in
// does not understand speech, but the transcript it makes lasts as long as
// the audio the client sent.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PROBE_TIMEOUT_MS = 15000;

/** Seconds of audio in `bytes`, or null when they are not audio ffprobe can read. */
export async function audioDuration(bytes) {
  if (!bytes || bytes.length === 0) return null;
  const dir = await mkdtemp(join(tmpdir(), "standin-probe-"));
  try {
    const file = join(dir, "upload");
    await writeFile(file, bytes);
    const text = await new Promise((resolve) => {
      execFile(
        "ffprobe",
        [
          "-v",
          "error",
          "-show_entries",
          "format=duration",
          "-of",
          "default=noprint_wrappers=1:nokey=1",
          file,
        ],
        { timeout: PROBE_TIMEOUT_MS },
        (error, stdout) => resolve(error ? "" : String(stdout)),
      );
    });
    const seconds = Number.parseFloat(text.trim());
    return Number.isFinite(seconds) && seconds > 0 ? seconds : null;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
