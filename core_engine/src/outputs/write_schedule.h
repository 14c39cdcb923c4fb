// When the AAC writer encodes next. Each pass starts the encoder cold, so
// fewer, larger passes cost less; and a crash keeps only what whole fragments
// put on disk. Waking just after the point where the next fragment can be
// completed does both: one pass per fragment, each fragment on disk as soon
// as its audio is in.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/media_file/ext_audio_file.h"

namespace norvane::engine {

// Capture hands audio over in blocks of 10 ms: a pass waits for the block
// that reaches the point, not the one before it.
inline constexpr std::int64_t kPassMarginFrames = 480;

// Frames written to the encoder by the pass that completes the next fragment,
// given `frames_out` written so far (48 kHz).
constexpr std::int64_t next_fragment_frames(std::int64_t frames_out) {
  namespace mf = platform::media_file;
  const std::int64_t past = std::max<std::int64_t>(frames_out - mf::kFragmentWriteLead, 0);
  const std::int64_t fragment = past / mf::kRecordingFragmentFrames + 1;
  return fragment * mf::kRecordingFragmentFrames + mf::kFragmentWriteLead + kPassMarginFrames;
}

// How long the writer sleeps after a pass that left `frames_out` written: until
// the audio for the next fragment is in, at least `shortest` and at most
// `longest`.
inline std::chrono::microseconds pause_until_next_fragment(std::int64_t frames_out,
                                                           std::chrono::microseconds shortest,
                                                           std::chrono::microseconds longest) {
  const std::int64_t missing = next_fragment_frames(frames_out) - frames_out;
  const std::chrono::microseconds until{missing * 1'000'000 / 48000};
  return std::clamp(until, std::min(shortest, longest), longest);
}

}  // namespace norvane::engine
