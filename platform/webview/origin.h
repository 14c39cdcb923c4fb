#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::webview {

// The (scheme, host, port) of a hierarchical URL, with scheme and host in lower
// case and the default port filled in.
struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

// Strict parse of "scheme://host[:port][/...]". URLs with user information,
// an empty host or a bad port yield nothing, so they never match.
std::optional<Origin> parse_origin(std::string_view url);

// True when `url` has exactly the origin `origin`.
bool has_origin(std::string_view url, const Origin& origin);

}  // namespace norvane::webview
