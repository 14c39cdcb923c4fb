#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/webview/asset_table.h"
#include "platform/webview/file_route.h"

namespace norvane::webview {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // an absolute URL, or a path of the embedded assets
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool title_hidden = false;
  // The framework leaves windows with create == false to the setup hook.
  bool create = true;
  // When set, the window shows this document instead of `url`, with no
  // origin of ours: no bridge, no page script, no navigation.
  std::string failure_html;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the last element of the per-user data directory
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // sent with every HTML document
  const AssetTable* assets = nullptr;
  // Let WebKitWebDriver drive the main window.
  bool automation = false;
  // Added to every page of the main window's own origin, at document start.
  std::vector<std::string> page_scripts;
  // Files the page may stream from the asset server; none when null.
  std::shared_ptr<const FileRoute> file_route;
};

}  // namespace norvane::webview
