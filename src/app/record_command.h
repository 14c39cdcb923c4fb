#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "src/recorder/recorder_state.h"

namespace norvane::host {

// `norvane record [--system-audio] [--seconds N]`: one recording through the
// recorder's commands, without the window or the asset server.
struct RecordOptions {
  bool system_audio = false;
  std::optional<double> seconds;  // nothing: until SIGINT or SIGTERM
  bool help = false;
};

inline constexpr std::string_view kRecordCommand = "record";

// `args` are the words after "record".
std::expected<RecordOptions, std::string> parse_record_options(
    const std::vector<std::string>& args);

// The lines `norvane --help` shows.
std::string usage_text();

// Prints the file path then the duration in milliseconds, one per line, on
// `out`; diagnostics and the recorder's error text go to `err`. Exit status 0
// on success, 1 when recording failed, 2 for a bad command line, 3 when the
// file was written but some of its time received no audio, or the file could
// no longer be written (a full disk) and the recording stopped early (a
// warning says which).
inline constexpr int kIncompleteRecording = 3;
int run_record_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       RecorderBackends backends = {});

}  // namespace norvane::host
