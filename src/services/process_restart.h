#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace norvane::host::services {

// The program's own path, resolved once at start-up: after an update has
// replaced the file, /proc/self/exe names the old, deleted one.
std::filesystem::path installed_program_path();

// Replaces this process with `program` run with `args` (args[0] included).
// Returns only when that fails. Descriptors opened with close-on-exec, such
// as the single-instance lock, are released, so the new image can claim it.
std::expected<void, std::string> restart_process(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args);

}  // namespace norvane::host::services
