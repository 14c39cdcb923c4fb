/*
 * Finds the program's own path and replaces the running process with a fresh image of it through
 * execv.
 */
#include "src/services/process_restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace norvane::host::services {

std::filesystem::path installed_program_path() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  // An unresolvable path gives an empty path, which restart_process refuses.
  return ec ? std::filesystem::path() : path;
}

std::expected<void, std::string> restart_process(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) {
  if (program.empty()) return std::unexpected("Failed to restart: the program path is unknown");
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  std::string program_text = program.string();
  // With no arguments the program path itself becomes argv[0].
  if (args.empty()) argv.push_back(program_text.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Buffered stdio output is flushed, since execv discards it.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::unexpected("Failed to restart: " + std::string(std::strerror(errno)));
}

}  // namespace norvane::host::services
