#pragma once

#include <span>
#include <string_view>

namespace norvane::webview {

// One file of the front end's build output, compiled into the executable.
struct EmbeddedAsset {
  std::string_view path;  // relative to the build root, no leading slash: "index.html"
  std::string_view bytes;
  std::string_view content_type;
  bool is_html = false;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;

  // Exact path lookup; nullptr when the table has no such file.
  const EmbeddedAsset* find(std::string_view path) const;
};

// The table generated from front/build at build time (empty when the front end
// was not built).
const AssetTable& embedded_assets();

}  // namespace norvane::webview
