// Live transcription in the real host window, driven through WebKitWebDriver:
// the host's live mix (the sound sandbox's 440 Hz microphone) is re-timed and
// encoded by the web view, streamed to the service stand-in, whose words come
// back on screen; the finalised upload is decoded back.

#include <signal.h>
#include <sodium.h>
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
#include <regex>
#include <string>
#include <thread>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/testing/decoded_file.h"
#include "src/tests/e2e/webdriver_client.h"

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

std::string from_base64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  bytes.resize(length);
  return bytes;
}

class LiveInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("NORVANE_SOURCE_DIR");
    if (std::getenv("DISPLAY") == nullptr || access(kDriver, X_OK) != 0 ||
        !platform::audio::testing::shared_sandbox_available() || source == nullptr) {
      return;
    }
    char pattern[] = "/tmp/norvane-live-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    standin_ = new Standin();
    if (!standin_->start(fs::path(source) / "tools" / "service-standin" / "server.mjs")) {
      setup_error_ = "the service stand-in did not start";
      return;
    }
    asset_port_ = free_port();
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "cache");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("NORVANE_ASSET_PORT", std::to_string(asset_port_).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    const json settings = {{"apiBaseUrl", "http://" + service},
                           {"realtimeBaseUrl", "ws://" + service}};
    setenv("NORVANE_TEST_PAGE_SETTINGS", settings.dump().c_str(), 1);

    const int driver_port = free_port();
    const std::string port_arg = "--port=" + std::to_string(driver_port);
    char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(port_arg.c_str()), nullptr};
    if (posix_spawn(&driver_pid_, kDriver, nullptr, nullptr, argv, environ) != 0) return;

    session_ = new WebDriverSession("127.0.0.1", driver_port);
    const json capabilities = {
        {"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", NORVANE_HOST_BINARY}, {"args", json::array({"--automation"})}}}}}};
    int refused = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      auto created = session_->create(capabilities);
      if (created) break;
      setup_error_ = created.error();
      // Retry while the driver is not listening yet, and a few times when a
      // slow first start of the web process made the driver give up.
      const bool slow_start = setup_error_.find("session not created") != std::string::npos;
      if (slow_start && ++refused >= 3) break;
      if (!setup_error_.starts_with("no answer") && !slow_start) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (session_->active()) setup_error_.clear();
  }

  static void TearDownTestSuite() {
    if (session_ != nullptr) {
      (void)session_->close();
      delete session_;
      session_ = nullptr;
    }
    if (driver_pid_ > 0) {
      kill(driver_pid_, SIGTERM);
      waitpid(driver_pid_, nullptr, 0);
      driver_pid_ = 0;
    }
    if (standin_ != nullptr) {
      standin_->stop();
      delete standin_;
      standin_ = nullptr;
    }
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
    if (!root_.empty()) {
      std::error_code ignored;
      fs::remove_all(root_, ignored);
    }
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    if (access(kDriver, X_OK) != 0) GTEST_SKIP() << "WebKitWebDriver is not installed";
    if (!platform::audio::testing::shared_sandbox_available()) {
      GTEST_SKIP() << "PULSE_SERVER is not set (no sound sandbox)";
    }
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set (the stand-in is not found)";
    }
    ASSERT_TRUE(session_ != nullptr && session_->active() && standin_ != nullptr) << setup_error_;
  }

  std::string origin() const { return "http://localhost:" + std::to_string(asset_port_); }

  json page(const std::string& script, const json& args = json::array()) {
    auto answer = session_->execute(script, args);
    return answer ? *answer : json();
  }

  std::string text_of(const std::string& test_id) {
    const json text = page(
        "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
        "return e ? e.textContent.trim() : null;",
        json::array({test_id}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  static inline fs::path root_;
  static inline int asset_port_ = 0;
  static inline pid_t driver_pid_ = 0;
  static inline WebDriverSession* session_ = nullptr;
  static inline Standin* standin_ = nullptr;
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
  const std::string bytes = from_base64(audio["base64"].get<std::string>());
  ASSERT_FALSE(bytes.empty());
  const fs::path file = root_ / "live.m4a";
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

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
