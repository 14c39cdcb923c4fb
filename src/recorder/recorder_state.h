#pragma once

#include <memory>
#include <string_view>

#include "src/lib/poisonable_lock.h"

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

// Managed state: registered once, idle, at start-up. The call detector reads it
// from its own thread, hence the lock.
class RecorderState : public PoisonableLock<RecorderInner> {};

}  // namespace norvane::host
