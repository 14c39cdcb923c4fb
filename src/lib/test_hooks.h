#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What only tests may ask of the program: the "--automation" flag (the window
// driven by WebKitWebDriver) and, under it, environment settings that point
// the program at test servers, keys and folders. They exist only in builds
// made for tests (CMake option NORVANE_TEST_HOOKS); in any other build neither
// the command line nor the environment can turn them on.
namespace norvane::host {

bool test_hooks_compiled_in();

// Whether `args` (the program's argument vector) asks for automation.
bool automation_requested(const std::vector<std::string>& args);

// The environment variable `name` when `automation` is on in a test build and
// the variable is set and not empty.
std::optional<std::string> test_setting(std::string_view name, bool automation);

}  // namespace norvane::host
