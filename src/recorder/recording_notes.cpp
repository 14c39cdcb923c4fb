/*
 * Saves the page's notes for the recording in progress as a JSON file beside the recording, and
 * exposes this as a bridge command. Only the recording path is taken under the state lock. The
 * size check, the JSON-object check and the atomic replace all run after the lock is released, so
 * a slow disk does not hold up the other lock holders.
 */
#include "src/recorder/recording_notes.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "src/lib/bridge_contract.h"
#include "src/recorder/active_recording.h"
#include "src/recorder/recordings.h"

namespace norvane::host {

std::expected<void, std::string> write_recording_notes(RecorderState& state,
                                                       const std::string& data) {
  std::filesystem::path recording;
  {
    // Only the path is read under the lock: the write below waits for the disk.
    auto guard = state.lock();
    if (!guard) return std::unexpected(guard.error());
    // Either condition refuses the write, so a state whose status and pointer disagree is treated
    // as idle.
    if ((*guard)->status == RecordingStatus::NONE || (*guard)->active == nullptr) {
      return std::unexpected(std::string("No recording in progress"));
    }
    recording = (*guard)->active->file_path;
  }
  // The size is checked before parsing, so an oversized text is refused without the cost of
  // parsing it.
  if (data.size() > kLargestRecordingNotes) {
    return std::unexpected(std::string("Failed to write recording notes: too large"));
  }
  // Read back at the next start: only an object is kept.
  if (!nlohmann::json::parse(data, nullptr, false).is_object()) {
    // Parsing with exceptions off gives a discarded value on malformed text, and that value is not
    // an object, so bad JSON also ends here.
    return std::unexpected(std::string("Failed to write recording notes: not a JSON object"));
  }
  // For a recording ".../1a2b.m4a" the notes replace ".../1a2b.notes.json" in the same folder.
  auto written = replace_file_atomically(recording.parent_path(),
                                         notes_file_name(recording.filename().string()), data);
  if (!written) return std::unexpected("Failed to write recording notes: " + written.error());
  return {};
}

void add_recording_notes_commands(webview::CommandTable& table) {
  table.add(std::string(bridge::kWriteRecordingNotes),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              auto data = call.arg<std::string>(bridge::kData);
              if (!data) return std::unexpected(data.error());
              if (auto done = write_recording_notes(**state, *data); !done) {
                return std::unexpected(done.error());
              }
              return webview::Json(nullptr);
            });
}

}  // namespace norvane::host
