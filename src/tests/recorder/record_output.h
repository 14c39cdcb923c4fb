#pragma once

// What `norvane record` prints once it has saved a recording: the file's path
// on the first line, its length in milliseconds on the second.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace norvane::host {

struct RecordOutput {
  std::string path;
  std::uint64_t ms = 0;
};

// Nothing when the output is not of that form.
inline std::optional<RecordOutput> parse_record_output(const std::string& out) {
  std::istringstream lines(out);
  RecordOutput saved;
  if (!std::getline(lines, saved.path) || !(lines >> saved.ms)) return std::nullopt;
  return saved;
}

}  // namespace norvane::host
