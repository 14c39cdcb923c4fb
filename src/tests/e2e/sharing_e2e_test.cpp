// Sharing in the real host window, driven through WebKitWebDriver against the
// service stand-in: the link the owner copies points at the public web site,
// never at the host's local asset server, and the service stores the share.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "src/tests/e2e/host_fixture.h"
#include "src/tests/e2e/standin_process.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTranscript = "demo-reunion-equipe";
constexpr const char* kWebsite = "https://partage.norvane.test";

bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

class SharingInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    const char* source = std::getenv("NORVANE_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
    standin_ = std::make_unique<Standin>();
    ASSERT_TRUE(standin_->start(fs::path(source) / "tools" / "service-standin" / "server.mjs"));
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    setenv("NORVANE_TEST_PAGE_SETTINGS",
           json{{"apiBaseUrl", "http://" + service},
                {"realtimeBaseUrl", "ws://" + service},
                {"websiteBaseUrl", kWebsite}}
               .dump()
               .c_str(),
           1);
    auto started = HostInstance::start("sharing-e2e");
    ASSERT_TRUE(started.has_value()) << started.error();
    host_ = std::move(*started);
  }

  void TearDown() override {
    host_.reset();
    standin_.reset();
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
  }

  json page(const std::string& script, const json& args = json::array()) {
    auto answer = host_->driver().execute(script, args);
    return answer ? *answer : json();
  }

  std::unique_ptr<Standin> standin_;
  std::unique_ptr<HostInstance> host_;
};

TEST_F(SharingInHost, TheCopiedLinkIsTheWebsites) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], host_->origin() + "/t/" + kTranscript}));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[data-testid=share-button]') &&"
                      " !!document.querySelector('[data-sentence-id]')"))
      << "the transcript page never showed its header and body";

  page("document.querySelector('[data-testid=share-button]').click();");
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[data-testid=share-dialog] [role=switch]')"));
  page("document.querySelector('[data-testid=share-dialog] [role=switch]').click();");
  ASSERT_TRUE(eventually(
      [&] {
        const json doc = standin_->control("GET", std::string("/transcriptions/") + kTranscript);
        return doc.is_object() && doc["shared"] == true;
      },
      20))
      << "the stand-in never stored the share";

  const json link = page("return document.querySelector('[data-testid=share-link]').value;");
  EXPECT_EQ(link, std::string(kWebsite) + "/share/" + kTranscript);
  // The copy button writes the same link and says so.
  ASSERT_DONE(host_->click_button("Copy to clipboard"));
  EXPECT_TRUE(host_->wait_for(
      "document.getElementById('norvane-toasts')?.textContent.includes('Lien copié')"))
      << "no copy message";
}

}  // namespace
}  // namespace norvane::host::e2e
