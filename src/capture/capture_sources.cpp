/*
 * Starts and stops a capture's sources in a fixed order: the microphone first, then the system
 * audio when present.
 */
#include "src/capture/capture_sources.h"

namespace norvane::host {

std::expected<void, std::string> CaptureSources::start(const SourceStartTexts& texts) {
  if (auto started = microphone.start(); !started) {
    return std::unexpected(std::string(texts.microphone) + started.error().message());
  }
  if (system_audio) {
    // If this fails, the microphone has already been started, and only the error text is returned.
    if (auto started = system_audio->start(); !started) {
      return std::unexpected(std::string(texts.system_audio) + started.error().message());
    }
  }
  return {};
}

void CaptureSources::stop() {
  (void)microphone.stop();
  if (system_audio) (void)system_audio->stop();
}

}  // namespace norvane::host
