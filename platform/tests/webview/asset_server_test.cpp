/*
 * Starts an AssetServer on a free loopback port with a small asset table and checks it over HTTP.
 * Lookup falls back from the exact path to the path plus .html, then to the entry document. HTML
 * answers carry the given Content-Security-Policy, and only existing hashed build files are cached
 * for long. Further tests hold connections open, try every non-loopback IPv4 address, take the
 * port first, and start with an empty table.
 */
#include "platform/webview/asset_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <string>
#include <vector>

namespace norvane::webview {
namespace {

constexpr std::string_view kCsp = "default-src 'self'";

// The fourth field marks HTML. The plain file named about sits beside about.html to show which one
// a request for /about gets.
const std::array<EmbeddedAsset, 5> kAssets{{
    {"index.html", "<!doctype html>entry", "text/html; charset=utf-8", true},
    {"about.html", "<!doctype html>about", "text/html; charset=utf-8", true},
    {"_app/start.js", "export{}", "text/javascript; charset=utf-8", false},
    {"_app/immutable/chunks/Ab12.js", "export const a=1", "text/javascript; charset=utf-8", false},
    {"about", "plain file named about", "application/octet-stream", false},
}};
const AssetTable kTable{kAssets};

class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the server pick a free port, read back through port().
    auto started = AssetServer::start(kTable, std::string(kCsp), 0);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }
  // A fresh client per call; the host may be an IPv6 literal for the loopback test.
  httplib::Result get(const std::string& path, const std::string& host = "127.0.0.1") {
    httplib::Client client(host, server_->port());
    return client.Get(path.c_str());
  }
  std::unique_ptr<AssetServer> server_;
};

TEST_F(AssetServerTest, LooksUpPathThenHtmlThenEntryDocument) {
  struct Case {
    std::string path;
    std::string body;
    bool html;
    // Every case that names no cache policy expects no-cache.
    std::string cache = "no-cache";
  };
  const std::string kept = "public, max-age=31536000, immutable";
  const std::vector<Case> cases{
      {"/_app/start.js", "export{}", false},
      {"/about", "plain file named about", false},  // the exact name wins over ".html"
      {"/about.html", "<!doctype html>about", true},
      {"/index.html", "<!doctype html>entry", true},
      {"/", "<!doctype html>entry", true},
      {"/dashboard", "<!doctype html>entry", true},
      {"/t/abc?x=1", "<!doctype html>entry", true},
      {"/_app/missing.js", "<!doctype html>entry", true},
      // Hashed build files are kept; the entry document standing in for a
      // missing one never is.
      {"/_app/immutable/chunks/Ab12.js", "export const a=1", false, kept},
      {"/_app/immutable/chunks/Gone.js", "<!doctype html>entry", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = get(c.path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->get_header_value("Cache-Control"), c.cache);
    // The policy header is present exactly when the answer is HTML, including the entry document
    // served in place of a missing path.
    EXPECT_EQ(response->has_header("Content-Security-Policy"), c.html);
    if (c.html) {
      EXPECT_EQ(response->get_header_value("Content-Security-Policy"), kCsp);
      EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
  }
  // Non-HTML assets keep their own content type.
  EXPECT_EQ(get("/_app/start.js")->get_header_value("Content-Type"),
            "text/javascript; charset=utf-8");
}

// One request on a new loopback connection, left open afterwards; the answer's
// body, or "" when none came.
std::string get_and_keep_open(std::uint16_t port, int& sock) {
  // A raw socket keeps the connection open after the answer. sock is left to the caller to close,
  // even on failure.
  sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return "";
  // A ten second receive limit turns a server that never answers into an empty result instead of a
  // hang.
  timeval limit{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return "";
  // HTTP/1.1 without Connection: close asks the server to keep the connection alive.
  const std::string request = "GET /_app/start.js HTTP/1.1\r\nHost: localhost\r\n\r\n";
  if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) < 0) return "";
  std::string answer;
  char buffer[4096];
  for (;;) {
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      // Only this exact header spelling is recognised. An answer without it is read until recv
      // fails or times out, which gives an empty result.
      const auto length_at = answer.find("Content-Length: ");
      if (length_at != std::string::npos && length_at < head_end) {
        // 16 is the length of "Content-Length: ". With the head ending at offset 100 and a length
        // of 8, the body is complete once 112 bytes have arrived (100 + 4 + 8).
        const std::size_t length = std::stoul(answer.substr(length_at + 16));
        if (answer.size() >= head_end + 4 + length) return answer.substr(head_end + 4, length);
      }
    }
    const auto got = recv(sock, buffer, sizeof(buffer), 0);
    if (got <= 0) return "";
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST_F(AssetServerTest, ConnectionsKeptAliveDoNotHoldBackNewOnes) {
  // The web view loads a page over several connections at once and keeps them
  // alive; each must be answered while the others stay open.
  constexpr int kConnections = 7;
  // Each socket stays open until the loop below has checked all of them.
  std::vector<int> held;
  for (int i = 0; i < kConnections; ++i) {
    int sock = -1;
    EXPECT_EQ(get_and_keep_open(server_->port(), sock), "export{}") << "connection " << i;
    held.push_back(sock);
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    char byte = 0;
    // Still open: nothing to read yet (rather than the end of the stream).
    EXPECT_LT(recv(held[i], &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0)
        << "the server closed connection " << i << " to answer the others";
    close(held[i]);
  }
}

TEST_F(AssetServerTest, AnswersOnIpv6LoopbackToo) {
  auto response = get("/", "::1");
  // A failed request is taken as a machine without IPv6 loopback and skips the test.
  if (!response) GTEST_SKIP() << "no IPv6 loopback on this machine";
  EXPECT_EQ(response->body, "<!doctype html>entry");
}

TEST_F(AssetServerTest, ListensOnLoopbackOnly) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(server_->port());
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    const int result = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    close(sock);
    // Connecting must fail on every other IPv4 address of the machine.
    EXPECT_NE(result, 0) << "reachable on " << inet_ntoa(address.sin_addr);
    ++tried;
  }
  freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "no non-loopback IPv4 address to try";
}

TEST(AssetServer, TakenPortIsRefused) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 on loopback gets a free port, which listening then holds while the server
  // tries to take the same one.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(sock, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);

  auto started = AssetServer::start(kTable, std::string(kCsp), ntohs(address.sin_port));
  // The port is held until start has returned, then freed whatever the result.
  close(sock);
  ASSERT_FALSE(started);
  // The exact text of the refusal is part of what start reports.
  EXPECT_EQ(started.error(), "Unable to spawn server");
}

TEST(AssetServer, EmptyTableAnswersNotFound) {
  static const AssetTable empty{};
  auto started = AssetServer::start(empty, std::string(kCsp), 0);
  ASSERT_TRUE(started);
  httplib::Client client("127.0.0.1", (*started)->port());
  auto response = client.Get("/");
  ASSERT_TRUE(response);
  // With no entry document to fall back to, even / is not found.
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->get_header_value("Cache-Control"), "no-cache");
  EXPECT_FALSE(response->has_header("Content-Security-Policy"));
}

}  // namespace
}  // namespace norvane::webview
