/*
 * Gathers every name that crosses the page–host bridge as compile-time string views, then
 * describes each command and platform operation as a CallShape whose spans view small constant
 * arrays in `keys`. Because those arrays and the tables are inline constexpr, the spans never
 * dangle, and no table allocates or runs code at start-up. kNoKeys, an empty span, stands for a
 * call that takes no argument object or answers no object, such as a bare string or boolean.
 * Events are listed by name only, with no payload keys.
 */
#pragma once

#include <array>
#include <span>
#include <string_view>

// What the page and the host say to each other: command names with their
// argument and result keys, the platform operations the page calls, and the
// events the host emits. The page keeps the same lists in
// front/src/lib/platform/bridgeContract.ts; a host test compares the two and
// the registered command table. On the wire arguments are camelCase and result
// keys snake_case.
namespace norvane::host::bridge {

// Commands.
inline constexpr std::string_view kStartRecording = "start_recording";
// Command names are snake_case; add_recorder_commands registers the recorder's commands under
// these same constants, so a rename here reaches the host's table directly.
inline constexpr std::string_view kStopRecording = "stop_recording";
inline constexpr std::string_view kPauseRecording = "pause_recording";
inline constexpr std::string_view kResumeRecording = "resume_recording";
inline constexpr std::string_view kGetRecordingStatus = "get_recording_status";
inline constexpr std::string_view kCanRecord = "can_record";
inline constexpr std::string_view kListAudioDevices = "list_audio_devices";
inline constexpr std::string_view kReadRecordingFile = "read_recording_file";
inline constexpr std::string_view kDeleteRecordingFile = "delete_recording_file";
inline constexpr std::string_view kRecordingFileUrl = "recording_file_url";
inline constexpr std::string_view kReadRecordingsIndex = "read_recordings_index";
inline constexpr std::string_view kWriteRecordingsIndex = "write_recordings_index";
inline constexpr std::string_view kSetAsideRecordingsIndex = "set_aside_recordings_index";
inline constexpr std::string_view kStartLiveStream = "start_live_stream";
inline constexpr std::string_view kStopLiveStream = "stop_live_stream";
inline constexpr std::string_view kGetCameraDebugSnapshot = "get_camera_debug_snapshot";
inline constexpr std::string_view kWriteRecordingNotes = "write_recording_notes";
inline constexpr std::string_view kTakeRecoveredRecordings = "take_recovered_recordings";

// Platform operations the page calls.
inline constexpr std::string_view kOpenerOpen = "opener.open";
// Operation names are dotted area.action pairs, set apart from the snake_case commands above.
inline constexpr std::string_view kProcessRestart = "process.restart";
inline constexpr std::string_view kUpdaterCheck = "updater.check";
inline constexpr std::string_view kUpdaterDownloadAndInstall = "updater.download_and_install";
inline constexpr std::string_view kWindowStartDragging = "window.start_dragging";
inline constexpr std::string_view kWindowClose = "window.close";

// Argument keys.
inline constexpr std::string_view kIncludeSystemAudio = "includeSystemAudio";
// The argument "filePath" and the result key "file_path" differ only by the wire's case rule,
// which is why both constants exist.
inline constexpr std::string_view kFilePath = "filePath";
// The single argument of both write_recordings_index and write_recording_notes.
inline constexpr std::string_view kData = "data";
inline constexpr std::string_view kPath = "path";

// Result keys.
inline constexpr std::string_view kFilePathResult = "file_path";
inline constexpr std::string_view kMsDuration = "ms_duration";
inline constexpr std::string_view kMimeType = "mime_type";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kIsDefault = "is_default";
inline constexpr std::string_view kDeviceType = "device_type";
inline constexpr std::string_view kSampleRate = "sample_rate";
inline constexpr std::string_view kChannels = "channels";
inline constexpr std::string_view kCurrentVersion = "current_version";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kNotes = "notes";
inline constexpr std::string_view kRecordings = "recordings";
inline constexpr std::string_view kSetAside = "set_aside";

// Events.
inline constexpr std::string_view kDeepLinkReceived = "deep-link-received";
inline constexpr std::string_view kMeetingRecordingSuggested = "meeting-recording-suggested";
inline constexpr std::string_view kLiveAudioChunk = "live-audio-chunk";
inline constexpr std::string_view kUpdaterDownloadProgress = "updater-download-progress";
inline constexpr std::string_view kWindowCloseRequested = "window-close-requested";
inline constexpr std::string_view kRecordingSourceLost = "recording-source-lost";
inline constexpr std::string_view kRecordingSourceRestored = "recording-source-restored";
inline constexpr std::string_view kRecordingFailed = "recording-failed";

// One command or operation: its name, the keys of its argument object and,
// when it answers an object (or a list of objects), that object's keys.
struct CallShape {
  // The name the page invokes.
  std::string_view name;
  // Keys the argument object carries; empty when the call takes no argument object.
  std::span<const std::string_view> arguments;
  // Keys of the answered object, or of each element when a list is answered, as list_audio_devices
  // does; empty for answers that are not objects, such as can_record's boolean or
  // get_recording_status's string.
  std::span<const std::string_view> result;
};

namespace keys {
// Inside this namespace these array names shadow the bridge constants of the same names, so the
// element must be reached as bridge::kIncludeSystemAudio and so on; a span needs an array to view,
// hence the one-element wrappers.
inline constexpr std::string_view kIncludeSystemAudio[] = {bridge::kIncludeSystemAudio};
inline constexpr std::string_view kFilePath[] = {bridge::kFilePath};
inline constexpr std::string_view kData[] = {bridge::kData};
inline constexpr std::string_view kPath[] = {bridge::kPath};
// The same three keys to_json writes for FinishedRecording.
inline constexpr std::string_view kFinishedRecording[] = {kFilePathResult, kMsDuration, kMimeType};
// The same four keys to_json writes for AudioDeviceInfo.
inline constexpr std::string_view kAudioDeviceInfo[] = {kId, kName, kIsDefault, kDeviceType};
inline constexpr std::string_view kLiveStreamInfo[] = {kSampleRate, kChannels};
inline constexpr std::string_view kUpdateOffer[] = {kCurrentVersion, kVersion, kDate, kNotes};
inline constexpr std::string_view kRecoveryReport[] = {kRecordings, kSetAside};
}  // namespace keys

// A default span has size zero, so every call without arguments or an object answer shares this
// one value.
inline constexpr std::span<const std::string_view> kNoKeys{};

// Class template argument deduction gives std::array<CallShape, 18>; adding a command changes the
// size with no other edit.
inline constexpr std::array kCommands{
    CallShape{kStartRecording, keys::kIncludeSystemAudio, kNoKeys},
    CallShape{kStopRecording, kNoKeys, keys::kFinishedRecording},
    CallShape{kPauseRecording, kNoKeys, kNoKeys},
    CallShape{kResumeRecording, kNoKeys, kNoKeys},
    CallShape{kGetRecordingStatus, kNoKeys, kNoKeys},
    CallShape{kCanRecord, kNoKeys, kNoKeys},
    CallShape{kListAudioDevices, kNoKeys, keys::kAudioDeviceInfo},
    CallShape{kReadRecordingFile, keys::kFilePath, kNoKeys},
    CallShape{kDeleteRecordingFile, keys::kFilePath, kNoKeys},
    CallShape{kRecordingFileUrl, keys::kFilePath, kNoKeys},
    CallShape{kReadRecordingsIndex, kNoKeys, kNoKeys},
    CallShape{kWriteRecordingsIndex, keys::kData, kNoKeys},
    CallShape{kSetAsideRecordingsIndex, kNoKeys, kNoKeys},
    CallShape{kStartLiveStream, keys::kIncludeSystemAudio, keys::kLiveStreamInfo},
    CallShape{kStopLiveStream, kNoKeys, kNoKeys},
    CallShape{kGetCameraDebugSnapshot, kNoKeys, kNoKeys},
    CallShape{kWriteRecordingNotes, keys::kData, kNoKeys},
    CallShape{kTakeRecoveredRecordings, kNoKeys, keys::kRecoveryReport},
};

// Deduced as std::array<CallShape, 6>.
inline constexpr std::array kOperations{
    CallShape{kOpenerOpen, keys::kPath, kNoKeys},
    CallShape{kProcessRestart, kNoKeys, kNoKeys},
    CallShape{kUpdaterCheck, kNoKeys, keys::kUpdateOffer},
    CallShape{kUpdaterDownloadAndInstall, kNoKeys, kNoKeys},
    CallShape{kWindowStartDragging, kNoKeys, kNoKeys},
    CallShape{kWindowClose, kNoKeys, kNoKeys},
};

// Deduced as std::array<std::string_view, 8>; plain names, not CallShapes.
inline constexpr std::array kEvents{
    kDeepLinkReceived,        kMeetingRecordingSuggested, kLiveAudioChunk,
    kUpdaterDownloadProgress, kWindowCloseRequested,      kRecordingSourceLost,
    kRecordingSourceRestored, kRecordingFailed,
};

}  // namespace norvane::host::bridge
