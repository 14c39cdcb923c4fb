/*
 * Parses a URL's scheme, host and port into an Origin and compares URLs by it. parse_origin checks
 * the scheme's characters, cuts the authority at the first '/', '?' or '#', splits off a port
 * after the last colon or after IPv6 brackets, lower-cases scheme and host, and fills in the
 * default port. has_origin parses the URL and compares all three fields.
 */
#include "platform/webview/origin.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace norvane::webview {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only these four schemes have a default, so a URL with any other scheme and no explicit port
// fails to parse.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = url.substr(colon + 3);
  // When none of '/', '?' or '#' appears, npos makes the authority the whole rest of the URL.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos ||
      authority.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }

  std::string_view host = authority;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else if (const auto p = authority.rfind(':'); p != std::string_view::npos) {
    host = authority.substr(0, p);
    port_text = authority.substr(p + 1);
  }
  if (host.empty()) return std::nullopt;

  Origin origin{lower(scheme), lower(host), 0};
  if (port_text.empty()) {
    const auto port = default_port(origin.scheme);
    if (!port) return std::nullopt;
    origin.port = *port;
  } else {
    unsigned value = 0;
    const auto [end, ec] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The end check rejects trailing text such as "80x", from_chars refuses a sign, and port 0 is
    // refused as well.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 ||
        value > 65535) {
      return std::nullopt;
    }
    origin.port = static_cast<std::uint16_t>(value);
  }
  return origin;
}

bool has_origin(std::string_view url, const Origin& origin) {
  const auto parsed = parse_origin(url);
  return parsed && *parsed == origin;
}

}  // namespace norvane::webview
