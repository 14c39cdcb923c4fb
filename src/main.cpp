#include <cstdio>

#include "platform/webview/asset_table.h"

// Placeholder entry point until the application shell lands: proves the build
// and the embedded front end.
int main() {
  const auto& table = norvane::webview::embedded_assets();
  std::fprintf(stderr, "Norvane: %zu embedded assets\n", table.assets.size());
  return 0;
}
