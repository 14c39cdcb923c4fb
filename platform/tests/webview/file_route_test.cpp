// The asset server's route for files the page streams (recordings): only with
// this run's token, only regular files the resolver allows, with ranges.
#include "platform/webview/file_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temp_folder.h"
#include "platform/webview/asset_server.h"

namespace norvane::webview {
namespace {

namespace fs = std::filesystem;

// A single entry document, requested at the end to show assets are still served beside the route.
const std::array<EmbeddedAsset, 1> kAssets{{
    {"index.html", "<!doctype html>entry", "text/html; charset=utf-8", true},
}};
const AssetTable kTable{kAssets};

class FileRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    fs::create_directory(root_ / "served");
    // 70000 bytes of a repeating a-to-z pattern, so each range below has distinct content. The
    // file reaches past 65536 for the range taken there.
    for (int i = 0; i < 70000; ++i) bytes_ += static_cast<char>('a' + i % 26);
    std::ofstream(root_ / "served" / "rec.m4a", std::ios::binary) << bytes_;
    // Placed outside the served folder, for the traversal cases.
    std::ofstream(root_ / "secret.txt") << "secret";
    // A named pipe in the served folder: the resolver accepts its path, but it is not a regular
    // file.
    ASSERT_EQ(mkfifo((root_ / "served" / "fifo.m4a").c_str(), 0600), 0);

    auto route = std::make_shared<FileRoute>();
    route->prefix = "/files/";
    route->token = new_route_token();
    const fs::path served = root_ / "served";
    // Normalises the joined path and accepts it only when its parent is exactly the served folder.
    // ../secret.txt becomes root/secret.txt, whose parent is root, so it gets nullopt; files in
    // subfolders are turned down too.
    route->resolve = [served](std::string_view relative) -> std::optional<fs::path> {
      const fs::path path = (served / relative).lexically_normal();
      if (path.parent_path() != served) return std::nullopt;
      return path;
    };
    route->content_type = [](const fs::path&) { return std::string("audio/mp4"); };
    route_ = route;
    // The route is shared with the server, and route_ keeps it at hand for building URLs in the
    // tests.
    auto started = AssetServer::start(kTable, "default-src 'self'", 0, route_);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }
  // Stops the server before the fixture's members go away.
  void TearDown() override { server_.reset(); }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", server_->port());
    // A five second read limit fails a request that blocks instead of hanging the test.
    client.set_read_timeout(5);
    return client.Get(path.c_str(), headers);
  }

  norvane::testing::TempFolder folder_{"norvane-file-route"};
  fs::path root_;
  std::string bytes_;
  std::shared_ptr<const FileRoute> route_;
  std::unique_ptr<AssetServer> server_;
};

TEST_F(FileRouteTest, ServesWholeFilesAndRanges) {
  // The token is 64 characters. url_of joins prefix, token and relative path, percent-encoding
  // each space and each non-ASCII byte.
  EXPECT_EQ(route_->token.size(), 64u);
  EXPECT_EQ(route_->url_of("a b/é.m4a"), "/files/" + route_->token + "/a%20b/%C3%A9.m4a");

  auto whole = get(route_->url_of("rec.m4a"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, bytes_);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/mp4");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->get_header_value("Cache-Control"), "no-store");

  // Cases cover a closed range, one at offset 65536, an open end running to the last byte 69999,
  // and a suffix -5 giving the last five bytes 69995 to 69999. Each Content-Range names the total
  // of 70000.
  const struct {
    std::string range;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=0-9", bytes_.substr(0, 10), "bytes 0-9/70000"},
      {"bytes=65536-65545", bytes_.substr(65536, 10), "bytes 65536-65545/70000"},
      {"bytes=69990-", bytes_.substr(69990), "bytes 69990-69999/70000"},
      {"bytes=-5", bytes_.substr(69995), "bytes 69995-69999/70000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto part = get(route_->url_of("rec.m4a"), {{"Range", c.range}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, c.body);
    EXPECT_EQ(part->get_header_value("Content-Range"), c.content_range);
  }
}

TEST_F(FileRouteTest, RefusesWithoutTheTokenAndOutsideWhatTheResolverAllows) {
  std::string wrong = route_->token;
  // Changing only the first character keeps the length, so the token must be compared in full.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  // Token faults answer 403. Paths the resolver turns down, or that do not exist, answer 404,
  // including dot segments sent percent-encoded.
  const struct {
    std::string path;
    int status;
  } cases[] = {
      {"/files/" + wrong + "/rec.m4a", 403},
      {"/files/" + route_->token.substr(1) + "/rec.m4a", 403},
      {"/files//rec.m4a", 403},
      {route_->url_of("missing.m4a"), 404},
      {route_->url_of("../secret.txt"), 404},
      {"/files/" + route_->token + "/%2E%2E/secret.txt", 404},
      // A FIFO is never opened for reading: answered at once, nothing waits.
      {route_->url_of("fifo.m4a"), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = get(c.path);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, c.status);
    // No answer body may carry the secret file's text.
    EXPECT_EQ(answer->body.find("secret"), std::string::npos);
  }
  // The assets are served as before.
  auto page = get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html>entry");
}

}  // namespace
}  // namespace norvane::webview
