// The summary dialog in the real host window, driven through WebKitWebDriver
// against the service stand-in: an outline proposed by the service, saved as
// a template, and the Markdown summary landing in the download folder under
// the transcript's accented title.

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

class SummariesInHost : public ::testing::Test {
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
    auto started = HostInstance::start("summaries-e2e");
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

TEST_F(SummariesInHost, ProposesAnOutlineSavesATemplateAndDownloadsTheSummary) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], host_->origin() + "/t/" + kTranscript}));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[data-testid=summary-button]') &&"
                      " !!document.querySelector('[data-sentence-id]')"))
      << "the transcript page never showed its header and body";

  page("document.querySelector('[data-testid=summary-button]').click();");
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=summary-dialog]')"));
  ASSERT_DONE(host_->click_button("Générer un plan"));
  const std::string first_section =
      "document.querySelector('[data-testid=outline-section] input')?.value ?? ''";
  ASSERT_TRUE(host_->wait_for(first_section + ".startsWith('Interventions de ')"))
      << page("return " + first_section + ";");

  // Saved as a template under a typed name.
  ASSERT_DONE(host_->click_button("Enregistrer comme modèle"));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[data-testid=template-name-dialog] input')"));
  page(
      "const field = document.querySelector('[data-testid=template-name-dialog] input');"
      "field.value = 'Plan du bureau';"
      "field.dispatchEvent(new Event('input', { bubbles: true }));");
  ASSERT_DONE(host_->click_button("Enregistrer"));
  ASSERT_TRUE(host_->wait_for("!document.querySelector('[data-testid=summary-dialog]')"))
      << "the dialog did not close after the template was saved";

  // Reopened: the outline is kept; Markdown is downloaded by the host.
  page("document.querySelector('[data-testid=summary-button]').click();");
  ASSERT_TRUE(host_->wait_for(first_section + ".startsWith('Interventions de ')"));
  ASSERT_DONE(host_->click_button("Markdown"));
  ASSERT_DONE(host_->click_button("Générer le résumé"));
  const fs::path expected = host_->downloads_dir() / "Résumé - Réunion d'équipe du lundi.md";
  ASSERT_TRUE(eventually([&] { return read_bytes(expected).starts_with("# Réunion d"); }, 30))
      << "no summary in " << host_->downloads_dir();
  EXPECT_NE(read_bytes(expected).find("\n## Interventions de "), std::string::npos);
}

}  // namespace
}  // namespace norvane::host::e2e
