#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "core_engine/src/sources/microphone.h"
#include "core_engine/src/sources/system_audio.h"

namespace norvane::host {

// What a running live stream owns. Released only through stop_live_stream or
// when a start fails half-way; either way the destructor leaves nothing
// running: flag set, sources stopped, mixing thread joined.
struct ActiveStream {
  engine::MicrophoneSource microphone;
  std::optional<engine::SystemAudioSource> system_audio;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread mixer;

  ActiveStream(engine::MicrophoneSource microphone,
               std::optional<engine::SystemAudioSource> system_audio,
               std::shared_ptr<std::atomic<bool>> stop);
  ActiveStream(const ActiveStream&) = delete;
  ActiveStream& operator=(const ActiveStream&) = delete;
  ~ActiveStream();

  // Stops the microphone, then the system audio; their errors are ignored.
  void stop_sources();
  // Sets the stop flag, stops the sources and waits for the mixing thread.
  void shut_down();

 private:
  bool sources_stopped_ = false;
};

}  // namespace norvane::host
