#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "src/capture/capture_sources.h"

namespace norvane::host {

// What a running live stream owns. Released only through stop_live_stream or
// when a start fails half-way; either way the destructor leaves nothing
// running: flag set, sources stopped, mixing thread joined.
struct ActiveStream {
  CaptureSources sources;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread mixer;

  ActiveStream(CaptureSources sources, std::shared_ptr<std::atomic<bool>> stop);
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
