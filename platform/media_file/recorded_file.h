#pragma once

// A recording file found on disk, looked at without trusting it: whether it is
// still the fragmented file a writer leaves while recording (the process died
// or was killed before the stop), how much audio it holds, and whether any of
// it decodes. Used at start-up to bring interrupted recordings back.

#include <cstdint>
#include <expected>
#include <string>

namespace norvane::platform::media_file {

struct RecordedFile {
  // Still fragmented: the stop never rewrote it.
  bool interrupted = false;
  // A fragment was torn off mid-write; the audio counted stops before it.
  bool cut_short = false;
  int sample_rate = 0;
  // Audio frames, the encoder's priming excluded.
  std::int64_t frames = 0;
  std::int64_t priming = 0;

  std::uint64_t milliseconds() const {
    if (sample_rate <= 0 || frames <= 0) return 0;
    return static_cast<std::uint64_t>(frames) * 1000 / static_cast<std::uint64_t>(sample_rate);
  }
};

// Fixed texts: why a file holds no audio that can be brought back.
inline constexpr const char* kNoAudioStream = "no AAC audio stream";
inline constexpr const char* kNoAudioPacket = "no audio in the file";
inline constexpr const char* kAudioDoesNotDecode = "the audio does not decode";

// The file at `path` (opened as it is: the caller has checked what it is).
// Error: one of the texts above, or the container's own complaint.
std::expected<RecordedFile, std::string> inspect_recorded_file(const std::string& path);

// Rewrites an interrupted recording at `path` as an ordinary indexed file, the
// way the writer finishes one at stop: beside it under ".finishing", synced,
// then renamed over it. On failure the file is left as it was.
std::expected<void, std::string> finish_interrupted_recording(const std::string& path,
                                                              const RecordedFile& file);

}  // namespace norvane::platform::media_file
