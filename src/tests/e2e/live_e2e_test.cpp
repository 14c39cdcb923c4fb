// Live transcription in the real host window, driven through WebKitWebDriver:
// the host's live mix (the sound sandbox's 440 Hz microphone) is re-timed and
// encoded by the web view, streamed to the service stand-in, whose words come
// back on screen; the finalised upload is decoded back.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/testing/decoded_file.h"
#include "src/lib/base64.h"
#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LiveInHost : public StandinHostSuite<LiveInHost> {
 public:
  static constexpr const char* kHostName = "live-e2e";
  // Records the sine microphone of a sound server of this suite alone.
  static constexpr const char* kPrivateSound = "live-e2e";

 protected:
  static std::string origin() { return host_->origin(); }

  std::string text_of(const std::string& test_id) {
    const json text = page(
        "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
        "return e ? e.textContent.trim() : null;",
        json::array({test_id}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }
};

TEST_F(LiveInHost, StreamsTheHostMixShowsWordsAndFinalisesAudioOfTheSessionLength) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  // One word per binary message: the web view's recorder sends about one a second.
  ASSERT_FALSE(standin_->control("POST", "/live/usage", {{"wordEvery", 1}}).is_null());

  // Signed in, on the Live page.
  ASSERT_DONE(signed_in_at("/live"));
  ASSERT_TRUE(eventually([&] { return text_of("live-remaining-time") == "1:00:00"; }, 30))
      << "the Live page did not show the allowance: " << text_of("live-remaining-time");
  ASSERT_EQ(text_of("live-record"), "Enregistrer");

  // Count the host's chunk events as the page receives them.
  page(R"(
    window.__liveChunks = 0;
    window.__NORVANE_HOST__.listen('live-audio-chunk', () => { window.__liveChunks += 1; });
    document.querySelector('[data-testid="live-record"]').click();
  )");
  EXPECT_TRUE(eventually(
      [&] {
        const std::string surface = text_of("live-surface");
        return surface.find("Bonjour à tous") != std::string::npos;
      },
      60))
      << "words on screen: " << text_of("live-surface") << " / error: " << text_of("live-error");
  EXPECT_EQ(text_of("live-record"), "Arrêter");
  EXPECT_EQ(text_of("live-error"), "");
  const json chunks = page("return window.__liveChunks;");
  // Chunks of 20 to 40 ms for the seconds it took the words to come.
  EXPECT_TRUE(chunks.is_number() && chunks.get<int>() > 50) << chunks;

  page("document.querySelector('[data-testid=\"live-record\"]').click();");
  json session;
  ASSERT_TRUE(eventually(
      [&] {
        const json live = standin_->control("GET", "/live");
        if (!live.is_object() || live["sessions"].empty()) return false;
        session = live["sessions"][0];
        return !session["finalized"].is_null();
      },
      60))
      << "the session was not finalised: " << session;
  EXPECT_TRUE(eventually([&] { return text_of("live-record") == "Enregistrer"; }, 30));

  EXPECT_EQ(session["endReceived"], true);
  EXPECT_EQ(session["closeCode"], 1000);
  EXPECT_GE(session["binaryMessages"].get<int>(), 3);
  const json& final = session["finalized"];
  EXPECT_TRUE(final["text"].get<std::string>().starts_with("Bonjour à tous")) << final;
  EXPECT_EQ(final["detected_language"], "fr");
  ASSERT_TRUE(final["audio"].is_object()) << final;
  // The web view offers only "audio/mp4" for recording audio.
  EXPECT_TRUE(std::regex_match(final["audio"]["filename"].get<std::string>(),
                               std::regex(R"(live-\d+\.m4a)")))
      << final["audio"];
  EXPECT_TRUE(final["audio"]["type"].get<std::string>().starts_with("audio/mp4")) << final["audio"];

  const json audio =
      standin_->control("GET", "/live/" + session["id"].get<std::string>() + "/audio");
  ASSERT_TRUE(audio.is_object()) << "no audio kept for the session";
  const auto bytes = from_base64(audio["base64"].get<std::string>());
  ASSERT_TRUE(bytes && !bytes->empty());
  const fs::path file = host_->root() / "live.m4a";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));

  auto decoded = platform::media_file::testing::decode_file(file.string());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  const double seconds = double(decoded->frames()) / decoded->sample_rate;
  const double duration = std::stod(final["duration_seconds"].get<std::string>());
  RecordProperty("decoded_seconds", std::to_string(seconds));
  RecordProperty("session_seconds", std::to_string(duration));
  EXPECT_NEAR(seconds, duration, 0.5)
      << "decoded " << seconds << " s, session " << duration << " s";
  // The sandbox microphone's tone came through the host, the graph and the encoder.
  const auto mono = decoded->channel(0);
  EXPECT_NEAR(platform::audio::testing::dominant_frequency(mono, decoded->sample_rate), 440.0,
              10.0);
  EXPECT_GT(platform::audio::testing::rms(mono), 0.05);
}

}  // namespace
}  // namespace norvane::host::e2e
