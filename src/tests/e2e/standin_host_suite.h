#pragma once

// A suite whose tests share one service stand-in and one host pointed at it,
// with the page helpers those tests have in common. A suite derives from
// StandinHostSuite<Itself> and names its host in `kHostName`; it may also
// declare, as static members of its own:
//   kNeedsSound          skip without the shared sound sandbox;
//   kPrivateSound        names a sound server of the suite alone, started
//                        before the host so that it records and plays there
//                        and tones of other tests cannot leak in;
//   kKeepLog             the host's output goes to its log file, kept as
//                        evidence, instead of the test's output;
//   extra_page_settings  more page settings, merged into the service's; the
//                        host's asset port is chosen before (asset_port_).

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/audio/testing/sound_sandbox.h"
#include "src/tests/e2e/host_fixture.h"
#include "src/tests/e2e/standin_process.h"

namespace norvane::host::e2e {

template <typename Suite>
class StandinHostSuite : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  static constexpr bool kNeedsSound = false;
  static constexpr const char* kPrivateSound = nullptr;
  static constexpr bool kKeepLog = false;
  static json extra_page_settings() { return json::object(); }

  static void SetUpTestSuite() {
    if (!skip_reason().empty()) return;
    standin_ = std::make_unique<Standin>();
    const std::filesystem::path source = std::getenv("NORVANE_SOURCE_DIR");
    if (!standin_->start(source / "tools" / "service-standin" / "server.mjs")) {
      setup_error_ = "the service stand-in did not start";
      return;
    }
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    json settings = {{"apiBaseUrl", "http://" + service}, {"realtimeBaseUrl", "ws://" + service}};
    HostStart how;
    how.asset_port = asset_port_ = free_port();
    how.keep_log = Suite::kKeepLog;
    settings.update(Suite::extra_page_settings());
    setenv("NORVANE_TEST_PAGE_SETTINGS", settings.dump().c_str(), 1);
    if (Suite::kPrivateSound != nullptr) {
      sound_ = platform::audio::testing::PrivateSandbox::start(Suite::kPrivateSound);
      if (sound_ == nullptr) {
        setup_error_ = "the private sound server did not start";
        return;
      }
    }
    auto started = HostInstance::start(Suite::kHostName, {}, how);
    if (started) {
      host_ = std::move(*started);
    } else {
      setup_error_ = started.error();
    }
  }

  static void TearDownTestSuite() {
    host_.reset();
    sound_.reset();
    standin_.reset();
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
  }

  void SetUp() override {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(host_ != nullptr && standin_ != nullptr) << setup_error_;
  }

  // Why the suite cannot run here, or "" when it can.
  static std::string skip_reason() {
    if (std::string why = host_unavailable(); !why.empty()) return why;
    const bool sound = Suite::kNeedsSound || Suite::kPrivateSound != nullptr;
    if (sound && !platform::audio::testing::shared_sandbox_available()) {
      return "PULSE_SERVER is not set (no sound sandbox)";
    }
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      return "NORVANE_SOURCE_DIR is not set (the stand-in is not found)";
    }
    return "";
  }

  // The script's answer in the page; null when it failed.
  static json page(const std::string& script, const json& args = json::array()) {
    auto answer = host_->driver().execute(script, args);
    return answer ? *answer : json();
  }

  // A fresh sign-in token of the stand-in's demo account (or `who`).
  static std::expected<std::string, std::string> token(const json& who = json::object()) {
    const json answer = standin_->control("POST", "/token", who);
    if (!answer.is_object() || !answer.contains("access_token")) {
      return std::unexpected("no token from the stand-in: " + answer.dump());
    }
    return answer["access_token"].get<std::string>();
  }

  // Signed in as the demo account (a fresh token, stored as signing in
  // does), on `path` of the host's origin; the token.
  static std::expected<std::string, std::string> signed_in_at(const std::string& path) {
    auto bearer = token();
    if (!bearer) return bearer;
    if (!eventually([] { return page("return document.readyState") == "complete"; }, 30)) {
      return std::unexpected("the page never completed before signing in");
    }
    page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
         json::array({*bearer, host_->origin() + path}));
    return bearer;
  }

  // A service read with a user's token, as the stand-in stores it.
  static json service_get(const std::string& bearer, const std::string& path) {
    httplib::Client client("127.0.0.1", standin_->port());
    client.set_read_timeout(10, 0);
    auto result = client.Get(path, {{"Authorization", "Bearer " + bearer}});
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

  // Clicks the first element matching `selector` unless it is disabled.
  static bool click(const std::string& selector) {
    return page(
               "const e = document.querySelector(arguments[0]);"
               "if (!e || e.disabled) return false; e.click(); return true;",
               json::array({selector})) == true;
  }

  static bool has_toast(const std::string& text) {
    return page(
               "return [...document.querySelectorAll('#norvane-toasts .toast-message')]"
               "  .some((e) => e.textContent === arguments[0]);",
               json::array({text})) == true;
  }

  static inline std::unique_ptr<Standin> standin_;
  static inline std::unique_ptr<platform::audio::testing::PrivateSandbox> sound_;
  static inline std::unique_ptr<HostInstance> host_;
  static inline int asset_port_ = 0;
  static inline std::string setup_error_;
};

}  // namespace norvane::host::e2e
