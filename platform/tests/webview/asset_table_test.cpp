/*
 * Checks that AssetTable::find matches only exact relative paths. A leading slash, a missing
 * extension or an empty path give nullptr, and a hit points at the stored asset with its bytes and
 * HTML flag.
 */
#include "platform/webview/asset_table.h"

#include <gtest/gtest.h>

#include <array>

namespace norvane::webview {
namespace {

TEST(AssetTable, FindsExactPathsOnly) {
  const std::array<EmbeddedAsset, 2> assets{{
      {"index.html", "<!doctype html>", "text/html; charset=utf-8", true},
      {"_app/start.js", "export{}", "text/javascript; charset=utf-8", false},
  }};
  const AssetTable table{assets};

  ASSERT_NE(table.find("index.html"), nullptr);
  EXPECT_TRUE(table.find("index.html")->is_html);
  EXPECT_EQ(table.find("_app/start.js")->bytes, "export{}");
  EXPECT_EQ(table.find("/index.html"), nullptr);
  EXPECT_EQ(table.find("index"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

}  // namespace
}  // namespace norvane::webview
