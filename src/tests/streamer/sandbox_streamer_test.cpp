// A live stream on the real sound server (the test driver's sandbox, whose
// default source is a 440 Hz sine and whose default sink is an idle null
// sink) and the real display list.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"
#include "src/streamer/streamer.h"

namespace norvane::host {
namespace {

namespace sound = platform::audio::testing;
using Clock = std::chrono::steady_clock;

std::vector<float> decode(const std::string& text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  std::vector<float> samples(length / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);  // the test host is little-endian
  return samples;
}

std::expected<webview::HeadlessApp, std::string> headless_app() {
  webview::Builder builder;
  builder.config(generate_context(false)->config);
  builder.manage(std::make_shared<StreamerState>());
  builder.commands(command_table());
  return builder.build_headless();
}

// Power of one frequency, by correlation with a sine and a cosine.
double power_at(std::span<const float> samples, double frequency, double rate) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return (re * re + im * im) / static_cast<double>(samples.size() * samples.size());
}

TEST(SandboxLiveStream, WithSystemAudioTheSineArrivesAsSteady16kHzChunks) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";

  auto app = headless_app();
  ASSERT_TRUE(app.has_value());

  auto started = app->invoke("start_live_stream", {{"includeSystemAudio", true}});
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(*started, (webview::Json{{"sample_rate", 16000}, {"channels", 1}}));

  // At least 2 s, and on a loaded machine until 40 chunks (0.8 s of audio at
  // the smallest chunk size) have come, within a generous bound.
  const auto begin = Clock::now();
  while (Clock::now() - begin < std::chrono::seconds(2) ||
         (app->events().size() < 40 && Clock::now() - begin < std::chrono::seconds(15))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto stopped = app->invoke("stop_live_stream", webview::Json::object());
  ASSERT_TRUE(stopped.has_value()) << stopped.error();

  std::vector<float> audio;
  const auto events = app->events();
  for (const auto& e : events) {
    ASSERT_EQ(e.event, "live-audio-chunk");
    const auto chunk = decode(e.payload.at("data").get<std::string>());
    EXPECT_GE(chunk.size(), 320u);
    EXPECT_LE(chunk.size(), 640u);
    audio.insert(audio.end(), chunk.begin(), chunk.end());
  }
  // The idle sink's monitor delivers little or nothing; the microphone flows
  // anyway once the half-second bound is passed.
  ASSERT_GE(audio.size(), 12800u) << events.size() << " chunks";

  // Some half second carries the sine at half gain (tones other tests play
  // into the shared sink may come on top, so only its own part is measured).
  const std::span<const float> all(audio);
  double best = 0.0;
  std::span<const float> window = all.first(8000);
  for (std::size_t at = 0; at + 8000 <= all.size(); at += 800) {
    const double power = power_at(all.subspan(at, 8000), 440.0, 16000.0);
    if (power > best) {
      best = power;
      window = all.subspan(at, 8000);
    }
  }
  EXPECT_NEAR(std::sqrt(2.0 * best), 0.5 * 0.5 / std::sqrt(2.0), 0.04);
  // At 16 kHz: a neighbouring frequency holds next to nothing.
  EXPECT_LT(power_at(window, 470.0, 16000.0), 0.01 * best);
}

TEST(SandboxLiveStream, WhatTheComputerPlaysIsMixedInAndComesSteadily) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";
  auto app = headless_app();
  ASSERT_TRUE(app.has_value());
  auto started = app->invoke("start_live_stream", {{"includeSystemAudio", true}});
  ASSERT_TRUE(started.has_value()) << started.error();
  // While the tone plays the system input delivers at the clock's pace, so
  // chunks come steadily: a gap in the microphone's bursts holds them back
  // for the half-second bound at most.
  std::vector<Clock::time_point> arrivals;
  {
    sound::TonePlayer tone("norvane_null", 1000.0, 0.4, 1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t before = app->events().size();
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!tone.finished() && Clock::now() < limit) {
      const std::size_t count = app->events().size() - before;
      while (arrivals.size() < count) arrivals.push_back(Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_GE(arrivals.size(), 10u);
  std::vector<Clock::duration> gaps;
  for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(arrivals[i] - arrivals[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_LT(gaps[gaps.size() / 2], std::chrono::milliseconds(60));
  EXPECT_LT(gaps.back(), std::chrono::milliseconds(800));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(app->invoke("stop_live_stream", webview::Json::object()).has_value());

  std::vector<float> audio;
  for (const auto& e : app->events()) {
    const auto chunk = decode(e.payload.at("data").get<std::string>());
    audio.insert(audio.end(), chunk.begin(), chunk.end());
  }
  // Somewhere the microphone's 440 Hz and the played 1000 Hz are heard at
  // comparable levels (the tone is a little softer than the sine).
  const std::span<const float> all(audio);
  bool both = false;
  for (std::size_t at = 0; at + 4000 <= all.size() && !both; at += 800) {
    const auto window = all.subspan(at, 4000);
    const double sine = power_at(window, 440.0, 16000.0);
    const double played = power_at(window, 1000.0, 16000.0);
    both = sine > 1e-4 && played > 0.1 * sine && sine > 0.1 * played;
  }
  EXPECT_TRUE(both) << audio.size() << " samples";
}

// The microphone stalls mid-stream (a headset switching profiles): the time it
// leaves empty goes out as silence, so the 16 kHz stream keeps real time and
// what is said after the stall arrives where it was said.
TEST(SandboxLiveStream, AMicrophoneStallGoesOutAsSilenceAndTheStreamKeepsRealTime) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
  // Its own server: the stall must not reach other tests.
  const auto sandbox = sound::PrivateSandbox::start("stream-stall");
  ASSERT_NE(sandbox, nullptr);
  auto app = headless_app();
  ASSERT_TRUE(app.has_value());
  const auto seconds_since = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  // The sandbox's microphone is a remap of that sink's monitor.
  const auto suspend = [](bool on) {
    return sound::pactl(std::string("suspend-sink norvane_sine_feed ") + (on ? "1" : "0"));
  };

  const auto asked = Clock::now();
  auto started = app->invoke("start_live_stream", {{"includeSystemAudio", false}});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto t0 = Clock::now();
  const auto at = [&](double s) {
    std::this_thread::sleep_until(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
  };
  at(1.0);
  ASSERT_EQ(suspend(true), 0);
  const double suspended = seconds_since(t0);
  ASSERT_LT(suspended, 1.8) << "the server took too long to stall the feed";
  at(std::max(2.5, suspended + 1.2));
  const double resume_asked = seconds_since(t0);
  ASSERT_EQ(suspend(false), 0);
  const double resumed = seconds_since(t0);
  at(4.0);
  const double ran = seconds_since(t0);
  ASSERT_TRUE(app->invoke("stop_live_stream", webview::Json::object()).has_value());
  const double start_lag = std::chrono::duration<double>(t0 - asked).count();

  std::vector<float> audio;
  for (const auto& e : app->events()) {
    const auto chunk = decode(e.payload.at("data").get<std::string>());
    audio.insert(audio.end(), chunk.begin(), chunk.end());
  }
  // As many samples as the time it ran, less the capture's last blocks.
  EXPECT_GT(static_cast<double>(audio.size()), (ran - 0.15) * 16000.0);
  EXPECT_LT(static_cast<double>(audio.size()), (ran + start_lag + 0.1) * 16000.0);
  ASSERT_GT(audio.size(), 16000u * 3);

  const std::span<const float> all(audio);
  const auto power = [&](double from, double to) {
    const auto first = static_cast<std::size_t>(from * 16000.0);
    return power_at(all.subspan(first, static_cast<std::size_t>(to * 16000.0) - first), 440.0,
                    16000.0);
  };
  const double before = power(0.2, 0.9);
  ASSERT_GT(before, 1e-4);
  EXPECT_LT(power(suspended + start_lag + 0.4, resume_asked - 0.4), before / 100);
  double back = -1;
  for (double t = suspended + start_lag + 0.4; t + 0.02 < 3.8 && back < 0; t += 0.01) {
    if (power(t, t + 0.02) > before / 4) back = t;
  }
  EXPECT_GT(back, resume_asked - 0.1);
  EXPECT_LT(back, resumed + start_lag + 0.15);
}

}  // namespace
}  // namespace norvane::host
