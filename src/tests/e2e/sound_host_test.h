#pragma once

// A test whose host records or plays on a sound server of its own, so that
// tones of other tests cannot leak in. The server starts before the host,
// which inherits its address.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/audio/testing/sound_sandbox.h"
#include "src/tests/e2e/host_fixture.h"

namespace norvane::host::e2e {

// The recorder page's root element, as a script expression.
inline const std::string kRecorder = "document.querySelector('[data-testid=audio-recorder]')";

class SoundHostTest : public ::testing::Test {
 protected:
  // `sound_name` keys the private sound server.
  explicit SoundHostTest(std::string sound_name) : sound_name_(std::move(sound_name)) {}

  // Skips without a display or the shared sound sandbox; starts the private
  // server. A derived SetUp goes on only when ready().
  void SetUp() override {
    if (auto why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!platform::audio::testing::shared_sandbox_available()) {
      GTEST_SKIP() << "PULSE_SERVER is not set";
    }
    sandbox_ = platform::audio::testing::PrivateSandbox::start(sound_name_);
    ASSERT_NE(sandbox_, nullptr);
  }

  void TearDown() override {
    host_.reset();
    sandbox_.reset();
  }

  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  void start_host(const std::string& name) {
    auto host = HostInstance::start(name);
    ASSERT_TRUE(host.has_value()) << host.error();
    host_ = std::move(*host);
  }

  // The script's answer in the page; a script that fails fails the test.
  nlohmann::json eval(const std::string& script,
                      const nlohmann::json& args = nlohmann::json::array()) {
    auto answer = host_->driver().execute(script, args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : nlohmann::json();
  }

  std::unique_ptr<platform::audio::testing::PrivateSandbox> sandbox_;
  std::unique_ptr<HostInstance> host_;

 private:
  std::string sound_name_;
};

}  // namespace norvane::host::e2e
