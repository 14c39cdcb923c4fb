#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"
#include "src/lib/bridge_contract.h"
#include "src/recorder/recorder_state.h"

namespace norvane::host {

inline constexpr std::string_view kRecordingMimeType = "audio/mp4";

struct AudioDeviceInfo {
  std::uint32_t id = 0;
  std::string name;
  bool is_default = false;
  std::string device_type;  // "microphone" or "system_audio"

  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};
void to_json(nlohmann::json& json, const AudioDeviceInfo& device);

struct FinishedRecording {
  std::string file_path;
  std::uint64_t ms_duration = 0;
  std::string mime_type;
};

// Emitted as soon as a source leaves the recording empty:
// {"source": "microphone", "reason": "no_audio"}.
inline constexpr std::string_view kSourceLostEvent = bridge::kRecordingSourceLost;
// Emitted when a source told as lost delivers audio again (a stall ended, the
// sound server came back): {"source": "microphone"}.
inline constexpr std::string_view kSourceRestoredEvent = bridge::kRecordingSourceRestored;
// Emitted when the file can no longer be written (the writer has ended; the
// stop then keeps what reached the file): {"reason": "disk_full"} or
// {"reason": "write_failed"}.
inline constexpr std::string_view kRecordingFailedEvent = bridge::kRecordingFailed;
void to_json(nlohmann::json& json, const FinishedRecording& recording);

// Lower-case hexadecimal nanoseconds since the epoch (0 before it) + ".m4a".
std::string recording_file_name(std::chrono::system_clock::time_point start);

// Whole milliseconds of a duration, truncated; negative counts as 0.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

// The body of "start_recording".
std::expected<void, std::string> start_recording_inner(const webview::AppHandle& app,
                                                       RecorderState& state,
                                                       bool include_system_audio);
std::expected<FinishedRecording, std::string> stop_recording(RecorderState& state);
std::expected<void, std::string> pause_recording(RecorderState& state);
std::expected<void, std::string> resume_recording(RecorderState& state);
std::expected<RecordingStatus, std::string> status(RecorderState& state);

bool can_record(const RecorderBackends& backends = {});
std::vector<AudioDeviceInfo> list_audio_devices(const RecorderBackends& backends = {});

// At the end of the process: a recording still open is stopped and its file
// finished. Answers what stop_recording answered, or nothing when idle.
std::expected<std::optional<FinishedRecording>, std::string> finish_recording_at_exit(
    RecorderState& state);

// "start_recording", "stop_recording", "pause_recording", "resume_recording",
// "get_recording_status", "can_record", "list_audio_devices".
void add_recorder_commands(webview::CommandTable& table);

}  // namespace norvane::host
