/*
 * Builds the host's fixed settings: the content security policy from the build's origin macros,
 * the main window's configuration and the allow-list of front-end operations. join drops empty and
 * repeated sources and keeps first-seen order, so an unset macro or two equal origins leave no gap
 * or duplicate in a directive.
 */
#include "src/app/config.h"

#include <algorithm>
#include <vector>

namespace norvane::host {

namespace {

std::string join(const std::vector<std::string>& sources) {
  std::vector<std::string> unique;
  for (const std::string& source : sources) {
    if (!source.empty() && std::ranges::find(unique, source) == unique.end()) {
      unique.push_back(source);
    }
  }
  std::string out;
  for (const std::string& source : unique) {
    if (!out.empty()) out += ' ';
    out += source;
  }
  return out;
}

}  // namespace

std::string content_security_policy() {
  const std::string api = NORVANE_API_ORIGIN;
  const std::string realtime = NORVANE_REALTIME_ORIGIN;
  const std::string releases = NORVANE_UPDATE_ORIGIN;
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
      {"default-src", {"'self'"}},
      {"connect-src",
       {"'self'", api, realtime, "http://localhost:*", "ws://localhost:*", releases}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      // The player streams the transcript's audio from the service's signed links.
      {"media-src", {"'self'", "blob:", "data:", api, "http://localhost:*", "https:"}},
      {"worker-src", {"'self'", "blob:"}},
  };
  std::string policy;
  // Directives appear in the vector's order, separated by "; ", each written as its name, a space
  // and its sources, e.g. "default-src 'self'; connect-src 'self' ...".
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name + " " + join(sources);
  }
  return policy;
}

webview::WindowConfig main_window_config() {
  webview::WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.title = std::string(kProductName);
  window.url = "index.html";
  window.width = 1200;
  window.height = 800;
  window.min_width = 800;
  window.min_height = 600;
  window.title_hidden = true;
  window.create = false;
  return window;
}

// Each entry is a dotted service operation name, checked by the AllowList that receives this list.
webview::AllowList allowed_operations() {
  return webview::AllowList{
      "app.name",
      "app.version",
      "app.identifier",
      "window.start_dragging",
      "window.minimize",
      "window.maximize",
      "window.toggle_maximize",
      "window.is_maximized",
      "window.close",
      "deep_link.get_current",
      "notification.*",
      "process.restart",
      "opener.open",
      "updater.check",
      "updater.download",
      "updater.install",
      "updater.download_and_install",
  };
}

}  // namespace norvane::host
