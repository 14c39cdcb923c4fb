#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::host::services {

// A semantic version (major.minor.patch[-pre][+build]); build metadata is kept
// for display but takes no part in ordering.
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::string build;

  std::strong_ordering operator<=>(const Semver& other) const;
  bool operator==(const Semver& other) const { return (*this <=> other) == 0; }
};

// Accepts an optional leading "v" as release tags often carry one.
std::expected<Semver, std::string> parse_semver(std::string_view text);

}  // namespace norvane::host::services
