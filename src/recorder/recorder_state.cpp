/*
 * Fills in the out-of-line parts of the recorder's shared state: the wire name of each status, the
 * deleter behind the header's pointer to the active recording, the choice between an injected
 * double and the system layer for each backend, and the active recording's lifetime, whose end
 * stops its capture sources.
 */
#include "src/recorder/recorder_state.h"

#include "platform/audio/audio_unit.h"
#include "platform/capture/screen_capture.h"
#include "platform/media_file/ext_audio_file.h"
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
  // Reached for NONE and for any value outside the three named ones.
  return "NONE";
}

// Defined here, where ActiveRecording is a complete type, because delete needs the full type.
void ActiveRecordingDeleter::operator()(ActiveRecording* recording) const noexcept {
  delete recording;
}

platform::audio::AudioSystem& RecorderBackends::audio_system() const {
  return audio != nullptr ? *audio : platform::audio::system_audio();
}

platform::capture::CaptureSystem& RecorderBackends::capture_system() const {
  return capture != nullptr ? *capture : platform::capture::system_capture();
}

platform::media_file::AudioFileService& RecorderBackends::file_service() const {
  return files != nullptr ? *files : platform::media_file::system_audio_file_service();
}

ActiveRecording::ActiveRecording(engine::AacFileOutput output_, std::filesystem::path file_path_,
                                 CaptureSources sources_)
    : output(std::move(output_)),
      file_path(std::move(file_path_)),
      started_at(std::chrono::steady_clock::now()),
      sources(std::move(sources_)) {}

// Because the destructor stops the sources, releasing the state's active pointer also stops
// capture.
ActiveRecording::~ActiveRecording() { stop_sources(); }

void ActiveRecording::stop_sources() { sources.stop(); }

}  // namespace norvane::host
