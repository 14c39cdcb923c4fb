#pragma once

// The FFmpeg side of this folder (the writer, the inspection and the rewrite
// of recordings) is a module carried inside the program (platform/module),
// opened by the first recording or the first recording file to look at: a
// window that records nothing never loads the codec libraries.

#include <expected>
#include <string>

#include "platform/media_file/ext_audio_file.h"
#include "platform/media_file/recorded_file.h"

namespace norvane::platform::media_file {

struct MediaModule {
  AudioFileService& (*service)();
  std::expected<RecordedFile, std::string> (*inspect)(const std::string& path);
  std::expected<void, std::string> (*finish)(const std::string& path, const RecordedFile& file);
};

inline constexpr const char* kMediaModuleEntry = "norvane_media_module";
using MediaModuleEntry = const MediaModule* (*)();

// Opens the module (once); the error says why it cannot be.
std::expected<const MediaModule*, std::string> media_module();

}  // namespace norvane::platform::media_file
