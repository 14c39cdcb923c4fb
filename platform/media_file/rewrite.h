#pragma once

// The last step of a recording: the fragmented file written while recording
// becomes an ordinary, fully indexed MPEG-4 audio file. Internal to this
// folder; the writer's dispose() and the recovery of interrupted recordings
// both use it.

#include <cstdint>
#include <string>

#include "platform/media_file/ext_audio_file.h"

namespace norvane::platform::media_file {

inline constexpr const char* kFinishingSuffix = ".finishing";

// Rewrites the fragmented recording at `path`, whose first `priming` frames
// are the encoder's priming and which holds `frames` frames of audio after
// them, into `path` + ".finishing" with the recording's permissions, syncs it
// and renames it over `path`. On failure the fragmented file stays in place
// (still playable) and nothing is left beside it. `cut_short`: the writer
// died mid-write; what reads whole is kept, a torn last fragment dropped.
OSStatus rewrite_unfragmented(const std::string& path, std::int64_t priming, std::int64_t frames,
                              bool cut_short = false);

}  // namespace norvane::platform::media_file
