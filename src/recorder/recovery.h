#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/command.h"

namespace norvane::host {

// A recording the index did not hold, made whole again at start-up: one cut
// short by a crash or a kill, or one finished while the page could not be told
// (a stop signal, a restart for an update).
struct RecoveredRecording {
  std::string file_path;
  std::uint64_t ms_duration = 0;
  std::string mime_type;
  // When it started, from its file name: milliseconds since the epoch.
  std::int64_t started_at = 0;
  bool was_interrupted = false;
  // The notes and markers kept beside it while it ran ({"notes", "flags"}),
  // or null.
  nlohmann::json notes;
};
void to_json(nlohmann::json& json, const RecoveredRecording& recording);

// A file that holds no audio that decodes, moved to the "damaged" folder.
struct SetAsideRecording {
  std::string file_name;
  std::string moved_to;  // absolute path in the "damaged" folder
  std::string reason;
};
void to_json(nlohmann::json& json, const SetAsideRecording& file);

struct RecoveryReport {
  std::vector<RecoveredRecording> recovered;
  std::vector<SetAsideRecording> set_aside;
};

inline constexpr std::string_view kDamagedFolder = "damaged";

// Looks in `dir` for recordings the index there does not hold and brings them
// back: a fragmented file is rewritten as an indexed one, a ".finishing"
// leftover beside an intact file is removed, a file without decodable audio
// goes to the "damaged" folder. Only regular files directly in `dir` are
// looked at (links are never followed), a file another process still writes
// is left alone, and no audio is ever deleted. One line per file goes to `log`.
// An index the page cannot read either counts as holding nothing.
RecoveryReport recover_recordings(const std::filesystem::path& dir,
                                  const std::function<void(const std::string&)>& log);

// Managed state: what the start-up recovery found in `dir`. A recording is
// offered to every page that asks until the index in `dir` holds it (or its
// file is gone): a page reloaded before it saved them loses none. The files
// set aside are told once.
class RecoveredRecordings {
 public:
  RecoveredRecordings() = default;
  RecoveredRecordings(RecoveryReport report, std::filesystem::path dir)
      : report_(std::move(report)), dir_(std::move(dir)) {}
  RecoveryReport take();

 private:
  std::mutex mutex_;
  RecoveryReport report_;
  std::filesystem::path dir_;
};

// The recovery for the recordings folder of `identifier`, logged as "Norvane: "
// lines on standard error.
std::shared_ptr<RecoveredRecordings> recover_recordings_at_start(std::string_view identifier);

// "take_recovered_recordings": {"recordings": [...], "set_aside": [...]}: the
// recordings not indexed yet, and the files set aside the first time only.
void add_recovery_commands(webview::CommandTable& table);

}  // namespace norvane::host
