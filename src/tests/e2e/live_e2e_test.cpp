// Live transcription in the real host window, driven through WebKitWebDriver:
// the host's live mix (the sound sandbox's 440 Hz microphone) is re-timed and
// encoded by the web view, streamed to the service stand-in, whose words come
// back on screen; the finalised upload is decoded back.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/testing/decoded_file.h"
#include "src/lib/base64.h"
#include "src/tests/e2e/host_fixture.h"

extern char** environ;

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Polls `check` until it holds or `seconds` pass; answers whether it held.
bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

// The service stand-in on a port of its own choosing; the port is read from
// its first line ("stand-in: listening on http://127.0.0.1:PORT ...").
class Standin {
 public:
  bool start(const fs::path& server) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = server.string();
    char* argv[] = {const_cast<char*>("node"),
                    const_cast<char*>(script.c_str()),
                    const_cast<char*>("--port"),
                    const_cast<char*>("0"),
                    const_cast<char*>("--host"),
                    const_cast<char*>("127.0.0.1"),
                    nullptr};
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    if (spawned != 0) {
      pid_ = 0;
      return false;
    }
    // Blocking reads end with the first line, or with the process.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && read(output_, &c, 1) == 1) line += c;
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(R"(listening on http://[\d.]+:(\d+))"))) {
      return false;
    }
    port_ = std::stoi(match[1]);
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
  }

  int port() const { return port_; }

  // A control route of the stand-in; null when it did not answer 200.
  json control(const std::string& method, const std::string& path, const json& body = nullptr) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    const std::string target = "/__control" + path;
    auto result = method == "POST" ? client.Post(target.c_str(), body.dump(), "application/json")
                                   : client.Get(target.c_str());
    if (!result || result->status != 200) return nullptr;
    return json::parse(result->body, nullptr, false);
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  int port_ = 0;
};

class LiveInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("NORVANE_SOURCE_DIR");
    if (!host_unavailable().empty() || !platform::audio::testing::shared_sandbox_available() ||
        source == nullptr) {
      return;
    }
    standin_ = std::make_unique<Standin>();
    if (!standin_->start(fs::path(source) / "tools" / "service-standin" / "server.mjs")) {
      setup_error_ = "the service stand-in did not start";
      return;
    }
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    const json settings = {{"apiBaseUrl", "http://" + service},
                           {"realtimeBaseUrl", "ws://" + service}};
    setenv("NORVANE_TEST_PAGE_SETTINGS", settings.dump().c_str(), 1);
    auto started = HostInstance::start("live-e2e");
    if (started) {
      host_ = std::move(*started);
    } else {
      setup_error_ = started.error();
    }
  }

  static void TearDownTestSuite() {
    host_.reset();
    if (standin_ != nullptr) standin_->stop();
    standin_.reset();
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
  }

  void SetUp() override {
    if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!platform::audio::testing::shared_sandbox_available()) {
      GTEST_SKIP() << "PULSE_SERVER is not set (no sound sandbox)";
    }
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set (the stand-in is not found)";
    }
    ASSERT_TRUE(host_ != nullptr && standin_ != nullptr) << setup_error_;
  }

  static std::string origin() { return host_->origin(); }

  json page(const std::string& script, const json& args = json::array()) {
    auto answer = host_->driver().execute(script, args);
    return answer ? *answer : json();
  }

  std::string text_of(const std::string& test_id) {
    const json text = page(
        "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
        "return e ? e.textContent.trim() : null;",
        json::array({test_id}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  static inline std::unique_ptr<Standin> standin_;
  static inline std::unique_ptr<HostInstance> host_;
  static inline std::string setup_error_;
};

TEST_F(LiveInHost, StreamsTheHostMixShowsWordsAndFinalisesAudioOfTheSessionLength) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  // One word per binary message: the web view's recorder sends about one a second.
  ASSERT_FALSE(standin_->control("POST", "/live/usage", {{"wordEvery", 1}}).is_null());

  // Signed in, on the Live page.
  ASSERT_TRUE(eventually([&] { return page("return document.readyState") == "complete"; }, 30));
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], origin() + "/live"}));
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
