/*
 * Looks up an embedded asset by linear scan and returns the first exact path match.
 */
#include "platform/webview/asset_table.h"

namespace norvane::webview {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace norvane::webview
