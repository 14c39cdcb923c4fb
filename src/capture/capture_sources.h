#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core_engine/src/sources/microphone.h"
#include "core_engine/src/sources/system_audio.h"

namespace norvane::host {

// What a failing start is called: each caller keeps its own words. A text is
// followed by the source's own error.
struct SourceStartTexts {
  std::string_view microphone;
  std::string_view system_audio;
};

// The sources of one capture: the microphone, and the system audio when it
// was asked for. The system-audio capture must be stopped before it is
// released; the owner calls stop() first.
struct CaptureSources {
  engine::MicrophoneSource microphone;
  std::optional<engine::SystemAudioSource> system_audio;

  // The microphone, then the system audio; the first failure is returned.
  std::expected<void, std::string> start(const SourceStartTexts& texts);
  // The microphone, then the system audio; their errors are ignored.
  void stop();
};

}  // namespace norvane::host
