#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "src/lib/poisonable_lock.h"

namespace norvane::platform::audio {
class AudioSystem;
}
namespace norvane::platform::capture {
class CaptureSystem;
}

namespace norvane::host {

struct ActiveStream;
struct ActiveStreamDeleter {
  void operator()(ActiveStream* stream) const noexcept;
};

// Starts the mixing thread. Fails the way std::thread does (std::system_error).
using ThreadSpawner = std::function<std::thread(std::move_only_function<void()> body)>;

// Where live streams capture from and how their thread starts. Null or empty
// members stand for the system's own; tests put their doubles here.
struct StreamerBackends {
  platform::audio::AudioSystem* audio = nullptr;
  platform::capture::CaptureSystem* capture = nullptr;
  ThreadSpawner spawn;

  platform::audio::AudioSystem& audio_system() const;
  platform::capture::CaptureSystem& capture_system() const;
  std::thread spawn_thread(std::move_only_function<void()> body) const;
};

// Managed state: at most one live stream; idle (empty) at start-up. Only the
// commands take the lock.
class StreamerState : public PoisonableLock<std::unique_ptr<ActiveStream, ActiveStreamDeleter>> {
 public:
  StreamerState() = default;
  explicit StreamerState(StreamerBackends backends) : backends_(std::move(backends)) {}

  const StreamerBackends& backends() const { return backends_; }

 private:
  StreamerBackends backends_;
};

}  // namespace norvane::host
