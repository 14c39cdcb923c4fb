#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core_engine/src/outputs/aac_file.h"
#include "src/capture/capture_sources.h"

namespace norvane::host {

// What a running or paused recording owns. Members are released in reverse
// order: the sources go before the output, so the writer finishes the file
// with everything they captured.
struct ActiveRecording {
  engine::AacFileOutput output;
  std::filesystem::path file_path;
  std::chrono::steady_clock::time_point started_at;
  std::uint64_t accumulated_ms = 0;
  CaptureSources sources;
  // The file keeps to it; paused and resumed with the recording.
  std::shared_ptr<engine::RecordingClock> clock;

  ActiveRecording(engine::AacFileOutput output, std::filesystem::path file_path,
                  CaptureSources sources);
  ActiveRecording(const ActiveRecording&) = delete;
  ActiveRecording& operator=(const ActiveRecording&) = delete;
  // The system-audio capture must be stopped before its stream is released.
  ~ActiveRecording();

  // Stops the microphone, then the system audio; failures are ignored.
  void stop_sources();
};

}  // namespace norvane::host
