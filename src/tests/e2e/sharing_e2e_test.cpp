// Sharing in the real host window, driven through WebKitWebDriver against the
// service stand-in: the link the owner copies points at the public web site,
// never at the host's local asset server, and the service stores the share.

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
constexpr const char* kWebsite = "https://partage.norvane.test";

class SharingInHost : public StandinHostSuite<SharingInHost> {
 public:
  static constexpr const char* kHostName = "sharing-e2e";
  static json extra_page_settings() { return {{"websiteBaseUrl", kWebsite}}; }
};

TEST_F(SharingInHost, TheCopiedLinkIsTheWebsites) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  ASSERT_DONE(signed_in_at(std::string("/t/") + kTranscript));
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
