#include "src/recorder/recorder_state.h"

#include "src/recorder/active_recording.h"

namespace norvane::host {

std::string_view to_string(RecordingStatus status) {
  switch (status) {
    case RecordingStatus::RECORDING:
      return "RECORDING";
    case RecordingStatus::PAUSED:
      return "PAUSED";
    case RecordingStatus::NONE:
      break;
  }
  return "NONE";
}

void ActiveRecordingDeleter::operator()(ActiveRecording* recording) const noexcept {
  delete recording;
}

}  // namespace norvane::host
