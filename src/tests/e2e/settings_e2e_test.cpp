// The settings page in the real host window, driven through WebKitWebDriver
// against the service stand-in: a profile change reaches the service and the
// sidebar, a glossary entry typed in the preferences is created, and the
// glossary export lands in the download folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsInHost : public StandinHostSuite<SettingsInHost> {
 public:
  static constexpr const char* kHostName = "settings-e2e";
};

TEST_F(SettingsInHost, SavesTheProfileAndKeepsAndExportsTheGlossary) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const auto signed_in = signed_in_at("/parameters");
  ASSERT_TRUE(signed_in) << signed_in.error();
  const std::string bearer = *signed_in;
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('#first-name')"))
      << "the settings page did not open";
  ASSERT_TRUE(host_->wait_for("document.querySelector('#first-name').value === 'Alex'",
                              std::chrono::seconds(30)));

  // Profile: the new first name reaches the service and the sidebar.
  ASSERT_TRUE(type_into("#first-name", "Alexis"));
  ASSERT_DONE(host_->click_button("Sauvegarder"));
  ASSERT_TRUE(
      eventually([] { return has_toast("Compte utilisateur mis à jour avec succès"); }, 20));
  EXPECT_EQ(service_get(bearer, "/users/me")["first_name"], "Alexis");
  EXPECT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=user-first-name]')?.textContent === 'Alexis'",
      std::chrono::seconds(20)));

  // Glossary: a typed row is created on Enter.
  ASSERT_DONE(host_->click_button("Préférences"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=glossary]')"))
      << "the preferences never finished loading";
  // The glossary's "Ajouter" comes before the quick actions' one.
  ASSERT_DONE(host_->click_button("Ajouter"));
  const std::string last = "[data-testid=glossary-row]:last-child ";
  ASSERT_TRUE(eventually([&] { return type_into(last + "[data-glossary-word]", "Hôte"); }, 10));
  ASSERT_TRUE(type_into(last + "[data-glossary-definition]", "poste de bureau"));
  ASSERT_TRUE(press_enter(last + "[data-glossary-definition]"));
  ASSERT_TRUE(eventually(
      [&] {
        const json entries = service_get(bearer, "/glossary");
        if (!entries.is_array()) return false;
        for (const auto& e : entries) {
          if (e["word"] == "Hôte" && e["definition"] == "poste de bureau") return true;
        }
        return false;
      },
      20))
      << "the stand-in never stored the new entry";

  // Export: the text file lands in the download folder.
  ASSERT_DONE(host_->click_button("Actions glossaire"));
  ASSERT_TRUE(
      host_->wait_for("[...document.querySelectorAll('[role=menuitem]')]"
                      ".some((e) => e.textContent.trim() === 'Exporter')"));
  page(
      "[...document.querySelectorAll('[role=menuitem]')]"
      ".find((e) => e.textContent.trim() === 'Exporter').click();");
  fs::path exported;
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(host_->downloads_dir(), error)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("glossaire-", 0) == 0 && name.size() > 4 &&
              name.substr(name.size() - 4) == ".txt") {
            exported = entry.path();
            return read_bytes(exported).find("Hôte: poste de bureau") != std::string::npos;
          }
        }
        return false;
      },
      30))
      << "no glossary export in " << host_->downloads_dir();
  EXPECT_EQ(read_bytes(exported), "Atlas: client principal\nHebdo: \nHôte: poste de bureau");
}

}  // namespace
}  // namespace norvane::host::e2e
