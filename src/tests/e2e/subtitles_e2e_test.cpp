// Subtitles in the real host window, driven through WebKitWebDriver against
// the service stand-in: a speaker renamed everywhere, then the WebVTT file
// written by the page lands in the download folder with the new name.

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

bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

class SubtitlesInHost : public ::testing::Test {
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
           json{{"apiBaseUrl", "http://" + service}, {"realtimeBaseUrl", "ws://" + service}}
               .dump()
               .c_str(),
           1);
    auto started = HostInstance::start("subtitles-e2e");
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

TEST_F(SubtitlesInHost, ExportsWebVttWithARenamedSpeaker) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], host_->origin() + "/t/" + kTranscript}));
  const std::string chip = "document.querySelector('[data-segment-id=\"1\"] .speaker-chip')";
  ASSERT_TRUE(host_->wait_for("!!" + chip)) << "the transcript body never showed";

  page("const chip = " + chip +
       ";"
       "chip.focus(); chip.value = 'Zoé Lambert';"
       "chip.dispatchEvent(new Event('input', { bubbles: true }));"
       "chip.dispatchEvent(new FocusEvent('blur'));");
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=rename-dialog]')"));
  page(
      "[...document.querySelectorAll('[data-testid=rename-dialog] button')]"
      ".find((b) => b.textContent.includes('Partout')).click();");
  ASSERT_TRUE(eventually(
      [&] {
        const json doc = standin_->control("GET", std::string("/transcriptions/") + kTranscript);
        return doc.is_object() &&
               doc["content"]["metadatas"]["speaker_names"]["0"] == "Zoé Lambert";
      },
      20))
      << "the rename never reached the stand-in";

  ASSERT_DONE(host_->click_button("Exporter"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('input[value=vtt]')"));
  page("document.querySelector('input[value=vtt]').click();");
  ASSERT_DONE(host_->click_button("Télécharger"));
  const fs::path expected = host_->downloads_dir() / "Réunion d'équipe du lundi.vtt";
  ASSERT_TRUE(eventually([&] { return read_bytes(expected).starts_with("WEBVTT\n\n"); }, 30))
      << "no subtitles in " << host_->downloads_dir();
  EXPECT_NE(read_bytes(expected).find("<v Zoé Lambert>"), std::string::npos);
}

}  // namespace
}  // namespace norvane::host::e2e
