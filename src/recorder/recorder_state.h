#pragma once

#include <memory>
#include <string_view>

#include "src/lib/poisonable_lock.h"

namespace norvane::platform::audio {
class AudioSystem;
}
namespace norvane::platform::capture {
class CaptureSystem;
}
namespace norvane::platform::media_file {
class AudioFileService;
}

namespace norvane::host {

enum class RecordingStatus { NONE, RECORDING, PAUSED };

// The wire form: "NONE", "RECORDING", "PAUSED".
std::string_view to_string(RecordingStatus status);

struct ActiveRecording;
struct ActiveRecordingDeleter {
  void operator()(ActiveRecording* recording) const noexcept;
};

// The status and the active recording change together, under the lock: the
// recording is present exactly when the status is not NONE.
struct RecorderInner {
  RecordingStatus status = RecordingStatus::NONE;
  std::unique_ptr<ActiveRecording, ActiveRecordingDeleter> active;
};

// Where recordings capture from and write to. Null members stand for the
// system's own layers; tests put their doubles here.
struct RecorderBackends {
  platform::audio::AudioSystem* audio = nullptr;
  platform::capture::CaptureSystem* capture = nullptr;
  platform::media_file::AudioFileService* files = nullptr;

  platform::audio::AudioSystem& audio_system() const;
  platform::capture::CaptureSystem& capture_system() const;
  platform::media_file::AudioFileService& file_service() const;
};

// Managed state: registered once, idle, at start-up. The call detector reads it
// from its own thread, hence the lock.
class RecorderState : public PoisonableLock<RecorderInner> {
 public:
  RecorderState() = default;
  explicit RecorderState(RecorderBackends backends) : backends_(backends) {}

  const RecorderBackends& backends() const { return backends_; }

 private:
  RecorderBackends backends_;
};

}  // namespace norvane::host
