// The admin panel in the real host window, driven through WebKitWebDriver
// against the service stand-in: the administrator creates an organisation,
// whose owner then signs in with the temporary password the page shows.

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

class AdminInHost : public ::testing::Test {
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
    auto started = HostInstance::start("admin-e2e");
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

TEST_F(AdminInHost, CreatesAnOrganisationWhoseOwnerSignsIn) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;

  ASSERT_TRUE(eventually([] { return page("return document.readyState") == "complete"; }, 30));
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], host_->origin() + "/admin"}));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('#org-name')"))
      << "the admin panel did not open";

  ASSERT_TRUE(type_into("#org-name", "Studio Hôte"));
  ASSERT_TRUE(type_into("#org-owner-email", "chef@studio.test"));
  ASSERT_DONE(host_->click_button("Créer l'organisation"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=organization-created]')",
                              std::chrono::seconds(20)))
      << "no created panel";
  const json password =
      page("return document.querySelectorAll('[data-testid=organization-created] input')[1].value");
  ASSERT_TRUE(password.is_string() && !password.get<std::string>().empty()) << password;

  httplib::Client client("127.0.0.1", standin_->port());
  client.set_read_timeout(10, 0);
  auto signed_in =
      client.Post("/login", json{{"email", "chef@studio.test"}, {"password", password}}.dump(),
                  "application/json");
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->status, 200) << signed_in->body;
}

}  // namespace
}  // namespace norvane::host::e2e
