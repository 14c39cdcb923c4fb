#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace norvane::webview {

// Files the application's own page may stream from the asset server (the
// recordings), so that a long one plays and uploads without passing whole
// through the bridge. A file is served at "<prefix><token>/<relative path>"
// with range requests; `token` is a secret made for this run that only the
// page's bridge hands out, so other programs and other sites cannot read them.
struct FileRoute {
  std::string prefix;  // "/recording-files/"
  std::string token;
  // Where a relative path really leads, or nothing when it is not allowed.
  std::function<std::optional<std::filesystem::path>(std::string_view relative)> resolve;
  // Content type by file name.
  std::function<std::string(const std::filesystem::path&)> content_type;

  // The URL of `relative` on the page's own origin.
  std::string url_of(std::string_view relative) const;
};

// A fresh secret for a route: 32 random bytes as hexadecimal text.
std::string new_route_token();

// Registers the route's handler; must come before a catch-all handler.
void add_file_route(httplib::Server& server, std::shared_ptr<const FileRoute> route);

}  // namespace norvane::webview
