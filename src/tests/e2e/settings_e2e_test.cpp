// The settings page in the real host window, driven through WebKitWebDriver
// against the service stand-in: a profile change reaches the service and the
// sidebar, a glossary entry typed in the preferences is created, and the
// glossary export lands in the download folder.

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

bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

class SettingsInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("NORVANE_SOURCE_DIR");
    if (!host_unavailable().empty() || source == nullptr) return;
    standin_ = std::make_unique<Standin>();
    if (!standin_->start(fs::path(source) / "tools" / "service-standin" / "server.mjs")) {
      setup_error_ = "the service stand-in did not start";
      return;
    }
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    setenv("NORVANE_TEST_PAGE_SETTINGS",
           json{{"apiBaseUrl", "http://" + service}, {"realtimeBaseUrl", "ws://" + service}}
               .dump()
               .c_str(),
           1);
    auto started = HostInstance::start("settings-e2e");
    if (started) {
      host_ = std::move(*started);
    } else {
      setup_error_ = started.error();
    }
  }

  static void TearDownTestSuite() {
    host_.reset();
    standin_.reset();
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
  }

  void SetUp() override {
    if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set (the stand-in is not found)";
    }
    ASSERT_TRUE(host_ != nullptr && standin_ != nullptr) << setup_error_;
  }

  static json page(const std::string& script, const json& args = json::array()) {
    auto answer = host_->driver().execute(script, args);
    return answer ? *answer : json();
  }

  // A service read with the user's token, as the stand-in stores it.
  static json service_get(const std::string& token, const std::string& path) {
    httplib::Client client("127.0.0.1", standin_->port());
    client.set_read_timeout(10, 0);
    auto result = client.Get(path, {{"Authorization", "Bearer " + token}});
    return result ? json::parse(result->body, nullptr, false) : json();
  }

  // Types into a field the way a user does: the value, then an input event.
  static bool type_into(const std::string& selector, const std::string& text) {
    return page(
               "const field = document.querySelector(arguments[0]);"
               "if (!field) return false;"
               "field.focus(); field.value = arguments[1];"
               "field.dispatchEvent(new Event('input', { bubbles: true }));"
               "return true;",
               json::array({selector, text})) == true;
  }

  static bool press_enter(const std::string& selector) {
    return page(
               "const field = document.querySelector(arguments[0]);"
               "if (!field) return false;"
               "field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));"
               "return true;",
               json::array({selector})) == true;
  }

  static bool has_toast(const std::string& text) {
    return page(
               "return [...document.querySelectorAll('#norvane-toasts .toast-message')]"
               "  .some((e) => e.textContent === arguments[0]);",
               json::array({text})) == true;
  }

  static inline std::unique_ptr<Standin> standin_;
  static inline std::unique_ptr<HostInstance> host_;
  static inline std::string setup_error_;
};

TEST_F(SettingsInHost, SavesTheProfileAndKeepsAndExportsTheGlossary) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  const std::string bearer = token["access_token"];

  ASSERT_TRUE(eventually([] { return page("return document.readyState") == "complete"; }, 30));
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({bearer, host_->origin() + "/parameters"}));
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
