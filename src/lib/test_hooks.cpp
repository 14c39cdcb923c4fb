/*
 * Compiles the test hooks one of two ways according to NORVANE_TEST_HOOKS: reading the command
 * line and environment, or answering false and nothing whatever the input; an undefined macro
 * stops the build.
 */
#include "src/lib/test_hooks.h"

#include <cstdlib>

#ifndef NORVANE_TEST_HOOKS
#error "NORVANE_TEST_HOOKS must be 0 or 1"
#endif

namespace norvane::host {

bool test_hooks_compiled_in() { return NORVANE_TEST_HOOKS != 0; }

#if NORVANE_TEST_HOOKS

bool automation_requested(const std::vector<std::string>& args) {
  // Index 0 is skipped as the program's own name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") return true;
  }
  return false;
}

std::optional<std::string> test_setting(std::string_view name, bool automation) {
  if (!automation) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

#else

bool automation_requested(const std::vector<std::string>&) { return false; }

std::optional<std::string> test_setting(std::string_view, bool) { return std::nullopt; }

#endif

}  // namespace norvane::host
