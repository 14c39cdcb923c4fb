// Link opening in the real host window, driven through WebKitWebDriver: the
// program writes the links it would open to a file instead of starting a browser.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/tests/e2e/webdriver_client.h"

extern char** environ;

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LinkOpening : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr || access(kDriver, X_OK) != 0) return;
    char pattern[] = "/tmp/norvane-links-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    asset_port_ = free_port();
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("NORVANE_ASSET_PORT", std::to_string(asset_port_).c_str(), 1);
    setenv("NORVANE_TEST_OPENER_LOG", opener_log().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);

    const int driver_port = free_port();
    const std::string port_arg = "--port=" + std::to_string(driver_port);
    char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(port_arg.c_str()), nullptr};
    if (posix_spawn(&driver_pid_, kDriver, nullptr, nullptr, argv, environ) != 0) return;

    session_ = new WebDriverSession("127.0.0.1", driver_port);
    const json capabilities = {
        {"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", NORVANE_HOST_BINARY}, {"args", json::array({"--automation"})}}}}}};
    for (int attempt = 0; attempt < 50; ++attempt) {
      auto created = session_->create(capabilities);
      if (created) break;
      setup_error_ = created.error();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (session_->active()) setup_error_.clear();
  }

  static void TearDownTestSuite() {
    if (session_ != nullptr) {
      (void)session_->close();
      delete session_;
      session_ = nullptr;
    }
    if (driver_pid_ > 0) {
      kill(driver_pid_, SIGTERM);
      waitpid(driver_pid_, nullptr, 0);
      driver_pid_ = 0;
    }
    unsetenv("NORVANE_TEST_OPENER_LOG");
    if (!root_.empty()) {
      std::error_code ignored;
      fs::remove_all(root_, ignored);
    }
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    if (access(kDriver, X_OK) != 0) GTEST_SKIP() << "WebKitWebDriver is not installed";
    ASSERT_TRUE(session_ != nullptr && session_->active()) << setup_error_;
    // The page may still be loading (a test navigated): wait until the bridge is there.
    std::expected<json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
      ready = session_->execute_async(
          "const done = arguments[arguments.length - 1];"
          "const wait = () => document.readyState === 'complete' && window.__NORVANE_HOST__"
          " ? done(true) : setTimeout(wait, 20);"
          "wait();");
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(ready) << ready.error();
    fs::remove(opener_log());
  }

  static fs::path opener_log() { return root_ / "opener.log"; }
  std::string origin() const { return "http://localhost:" + std::to_string(asset_port_); }

  // Appends a link to the page and clicks it.
  void click_link(const std::string& href, const std::string& target) {
    auto clicked = session_->execute(
        "const a = document.createElement('a');"
        "a.href = arguments[0]; a.textContent = 'lien';"
        "if (arguments[1]) a.target = arguments[1];"
        "const span = document.createElement('span'); span.textContent = 'dedans'; "
        "a.appendChild(span);"
        "document.body.appendChild(a); span.click(); return true;",
        json::array({href, target}));
    ASSERT_TRUE(clicked) << clicked.error();
  }

  // The argument vectors the program would have started.
  static std::vector<json> opened() {
    std::vector<json> lines;
    std::ifstream in(opener_log());
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static inline fs::path root_;
  static inline int asset_port_ = 0;
  static inline pid_t driver_pid_ = 0;
  static inline WebDriverSession* session_ = nullptr;
  static inline std::string setup_error_;
};

TEST_F(LinkOpening, BlankTargetLinkOpensOutsideAndThePageStays) {
  click_link("https://example.com/doc?x=1", "_blank");
  for (int i = 0; i < 250 && opened().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(opened(), std::vector<json>{json::array({"xdg-open", "https://example.com/doc?x=1"})});
  auto url = session_->url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->starts_with(origin() + "/")) << *url;
}

TEST_F(LinkOpening, WithoutTargetOnlyOurOwnPagesOpenInTheWindow) {
  click_link(origin() + "/login?from=links", "");
  std::string url;
  for (int i = 0; i < 250 && url.find("from=links") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    url = session_->url().value_or("");
  }
  EXPECT_TRUE(url.starts_with(origin() + "/login")) << url;
  EXPECT_TRUE(opened().empty());

  click_link("https://example.com/elsewhere", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto after = session_->url();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->starts_with(origin() + "/")) << *after;
}

TEST_F(LinkOpening, OpenRefusesScriptAndFileAddresses) {
  auto answers = session_->execute_async(
      "const done = arguments[arguments.length - 1];"
      "const open = (path) => window.__NORVANE_HOST__.invoke('opener.open', { path })"
      "  .then((v) => ['ok', v], (e) => ['err', String(e)]);"
      "Promise.all([open('javascript:alert(1)'), open('file:///etc/passwd')]).then(done);");
  ASSERT_TRUE(answers) << answers.error();
  EXPECT_EQ(
      *answers,
      json::array({json::array({"err", "Not allowed to open this address: javascript:alert(1)"}),
                   json::array({"err", "Not allowed to open this address: file:///etc/passwd"})}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace norvane::host::e2e
