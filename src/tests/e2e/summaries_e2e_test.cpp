// The summary dialog in the real host window, driven through WebKitWebDriver
// against the service stand-in: an outline proposed by the service, saved as
// a template, and the Markdown summary landing in the download folder under
// the transcript's accented title.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTranscript = "demo-reunion-equipe";

class SummariesInHost : public StandinHostSuite<SummariesInHost> {
 public:
  static constexpr const char* kHostName = "summaries-e2e";
};

TEST_F(SummariesInHost, ProposesAnOutlineSavesATemplateAndDownloadsTheSummary) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  ASSERT_DONE(signed_in_at(std::string("/t/") + kTranscript));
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
