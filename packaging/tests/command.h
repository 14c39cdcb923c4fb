#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvane::packaging {

struct CommandResult {
  int status = -1;  // exit status; -1 when the program could not run or was killed
  std::string out;
  std::string err;
};

// Runs a program (looked up in PATH) with exactly these arguments, no shell.
// Entries of `env` are set in the child; an entry without a value unsets it.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace norvane::packaging
