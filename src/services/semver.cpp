/*
 * Parses semantic versions and orders them by precedence. parse_semver strips one optional 'v',
 * splits off build metadata at the first '+' and pre-release identifiers at the first '-', and
 * requires exactly three numeric core parts. operator<=> compares the core numbers, then the
 * pre-release identifiers, and ignores build.
 */
#include "src/services/semver.h"

#include <algorithm>
#include <charconv>

namespace norvane::host::services {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<std::uint64_t, std::string> numeric(std::string_view s) {
  // Leading zeros are refused ("01"), and values beyond 64 bits make from_chars fail, so both give
  // an error.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) {
    return std::unexpected("invalid number");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::unexpected("invalid number");
  }
  return value;
}

// Empty parts are kept: "1..2" gives ["1", "", "2"], so empty identifiers reach the validity
// checks and are refused.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

std::strong_ordering Semver::operator<=>(const Semver& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release sorts before its release.
  if (pre.empty() != other.pre.empty()) {
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
    const bool a_num = all_digits(pre[i]);
    const bool b_num = all_digits(other.pre[i]);
    if (a_num && b_num) {
      // Leading zeros are rejected at parse time, so length then text orders numbers.
      if (auto c = pre[i].size() <=> other.pre[i].size(); c != 0) return c;
      if (auto c = pre[i].compare(other.pre[i]) <=> 0; c != 0) return c;
    } else if (a_num != b_num) {
      // Numeric identifiers sort before alphanumeric ones.
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pre[i].compare(other.pre[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list is greater, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return pre.size() <=> other.pre.size();
}

std::expected<Semver, std::string> parse_semver(std::string_view text) {
  const std::string error = "invalid version \"" + std::string(text) + "\"";
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == 'v' || rest[0] == 'V')) rest.remove_prefix(1);

  Semver v;
  // Build metadata is cut off first, so a '-' inside it is not taken for a pre-release;
  // "v1.2.3-rc.1+b-5" gives build "b-5", pre ["rc", "1"] and core 1, 2, 3.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    for (auto id : split(v.build, '.')) {
      if (!valid_identifier(id)) return std::unexpected(error);
    }
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    // Only the first '-' separates, so later dashes stay inside identifiers; a trailing '-' yields
    // one empty identifier and an error.
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) {
        return std::unexpected(error);
      }
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return std::unexpected(error);
  auto major = numeric(core[0]);
  auto minor = numeric(core[1]);
  auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::unexpected(error);
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace norvane::host::services
