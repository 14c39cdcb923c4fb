/*
 * Tests the host's assembly, mostly on headless apps built from the generated context. The cases
 * cover the poisonable lock, the idle managed states, and the framework errors for unknown
 * commands, wrong arguments and unallowed operations. They also check JSON results, the setup
 * hook's choice of main window on the asset server, the window config and content security policy,
 * and the failure paths of run and of the context thread. The TempDataHome fixture points
 * XDG_DATA_HOME at a fresh temporary folder for each test, so data files land there and can be
 * checked.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/config.h"
#include "src/app/context.h"
#include "src/app/run.h"
#include "src/lib/poisonable_lock.h"
#include "src/recorder/recorder_state.h"
#include "src/streamer/streamer_state.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
using webview::Json;

class TempDataHome : public ::testing::Test {
 protected:
  // Setting the variable before any app is built means every path the app derives from it falls
  // inside the folder.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }

  // Defaults to the main window alone; callers pass other lists to see how setup picks one.
  webview::HeadlessApp make_app(std::vector<webview::WindowConfig> windows = {
                                    main_window_config()}) {
    webview::Builder builder;
    auto context = generate_context(false);
    EXPECT_TRUE(context);
    context->config.windows = std::move(windows);
    builder.config(context->config);
    builder.allow(context->allowed);
    register_states(builder);
    builder.setup(setup_hook(kAssetServerPort));
    builder.commands(command_table());
    auto app = builder.build_headless();
    EXPECT_TRUE(app);
    return std::move(*app);
  }

  norvane::testing::TempFolder folder_{"norvane-host"};
  fs::path root_;
};

// A guard dropped by an exception poisons the lock for good; the value written before the throw
// stays, but no later lock reaches it.
TEST(PoisonableLock, PoisonsForGoodWhenAHolderFails) {
  PoisonableLock<int> lock(1);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(lock.is_poisoned());
  EXPECT_THROW(
      {
        auto guard = lock.lock();
        **guard = 3;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.is_poisoned());
  // Two tries show that the poison lasts beyond the first refusal.
  for (int i = 0; i < 2; ++i) {
    auto again = lock.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
}

// A guard taken inside a catch block, while an exception is already in flight, must not count as a
// failure; only an explicit poison() does.
TEST(PoisonableLock, ExplicitPoisonAndThrowOutsideAGuardDoNotMix) {
  PoisonableLock<int> lock;
  try {
    throw std::runtime_error("before");
  } catch (...) {
    // A guard taken and released while an exception is already in flight
    // must not poison.
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(lock.is_poisoned());
  {
    auto guard = lock.lock();
    guard->poison();
  }
  EXPECT_EQ(lock.lock().error(), kPoisonedLock);
}

// Both states exist right after the build and start idle: no recording status, no active
// recording, no stream.
TEST_F(TempDataHome, RegistersIdleStatesOnce) {
  auto app = make_app();
  auto* recorder = app.handle().state<RecorderState>();
  auto* streamer = app.handle().state<StreamerState>();
  ASSERT_NE(recorder, nullptr);
  ASSERT_NE(streamer, nullptr);
  auto inner = recorder->lock();
  ASSERT_TRUE(inner);
  EXPECT_EQ((*inner)->status, RecordingStatus::NONE);
  EXPECT_EQ((*inner)->active, nullptr);
  auto stream = streamer->lock();
  ASSERT_TRUE(stream);
  EXPECT_EQ(**stream, nullptr);
  EXPECT_EQ(to_string(RecordingStatus::PAUSED), "PAUSED");
}

TEST_F(TempDataHome, DispatchAnswersFrameworkErrors) {
  auto app = make_app();
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Names match case-sensitively, argument keys are camelCase (so "file_path" leaves filePath
  // missing), types are checked before the handler runs, and operations outside the allow list are
  // refused.
  const std::vector<Case> cases{
      {"no_such_command", Json::object(), "command no_such_command not found"},
      {"READ_RECORDINGS_INDEX", Json::object(), "command READ_RECORDINGS_INDEX not found"},
      {"write_recordings_index", Json::object(),
       "invalid args for command write_recordings_index: missing required key data"},
      {"write_recordings_index", Json{{"data", 42}},
       "invalid args for command write_recordings_index: key data must be a string"},
      {"read_recording_file", Json{{"file_path", "/x"}},
       "invalid args for command read_recording_file: missing required key filePath"},
      {"delete_recording_file", Json{{"filePath", true}},
       "invalid args for command delete_recording_file: key filePath must be a string"},
      {"shell.execute", Json::object(), "operation shell.execute not allowed"},
      {"window.set_fullscreen", Json::object(), "operation window.set_fullscreen not allowed"},
  };
  for (const Case& c : cases) {
    auto result = app.invoke(c.command, c.args);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), c.error);
  }
  // None of the refused writes reached the disk.
  EXPECT_FALSE(fs::exists(root_ / "com.norvane.desktop" / "recordings" / "recordings.json"));
}

TEST_F(TempDataHome, ResultsAreJsonValues) {
  auto app = make_app();
  // The index is stored as the given string and read back as a JSON string, not as the array it
  // spells.
  auto written = app.invoke("write_recordings_index", {{"data", "[1]"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->is_null());
  auto read = app.invoke("read_recordings_index", Json::object());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Json("[1]"));  // a JSON string, never parsed
  EXPECT_EQ(*app.invoke("app.identifier", Json::object()), "com.norvane.desktop");
  // The version comes from the generated context's config.
  EXPECT_EQ(*app.invoke("app.version", Json::object()), "0.1.7");
}

TEST_F(TempDataHome, SetupOpensTheMainWindowOnTheAssetServer) {
  webview::WindowConfig other = main_window_config();
  other.label = "other";
  other.title = "Other";
  webview::WindowConfig main = main_window_config();

  struct Case {
    std::vector<webview::WindowConfig> windows;
    std::string label;
  };
  // The window labelled "main" wins wherever it stands; without one, the first window is used, and
  // only one window opens.
  const std::vector<Case> cases{
      {{main}, "main"}, {{other, main}, "main"}, {{other}, "other"},  // no "main": the first one
  };
  for (const Case& c : cases) {
    auto app = make_app(c.windows);
    ASSERT_TRUE(app.run_setup());
    const auto windows = app.windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].label, c.label);
    EXPECT_EQ(windows[0].url, "http://localhost:14273");
  }
  // With no window configs, setup fails instead of opening nothing.
  auto none = make_app({});
  EXPECT_EQ(none.run_setup().error(), "missing main window config");
}

TEST(Config, MainWindowAndPolicy) {
  const auto window = main_window_config();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Norvane");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 800);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_FALSE(window.create);

  const std::string csp = content_security_policy();
  // The directives must appear in this order; each search starts where the previous match began.
  const char* order[] = {"default-src 'self';",
                         "connect-src 'self' ",
                         "img-src 'self' data: blob: https:;",
                         "style-src 'self' 'unsafe-inline'",
                         "font-src 'self' data:",
                         "script-src 'self' 'unsafe-inline'",
                         "media-src 'self' blob: data:",
                         "worker-src 'self' blob:"};
  std::size_t at = 0;
  for (const char* directive : order) {
    const auto found = csp.find(directive, at);
    ASSERT_NE(found, std::string::npos) << directive << " in " << csp;
    // Starting from `found` rather than past it still enforces order, because the directives
    // differ.
    at = found;
  }
  EXPECT_EQ(csp.find("default-src"), 0u);
  const std::string media = csp.substr(csp.find("media-src"));
  // Everything from media-src on must hold the API origin followed by the local and https sources.
  EXPECT_NE(media.find(std::string(NORVANE_API_ORIGIN) + " http://localhost:* https:;"),
            std::string::npos)
      << media;
  EXPECT_NE(csp.find(NORVANE_API_ORIGIN), std::string::npos);
  EXPECT_NE(csp.find(NORVANE_REALTIME_ORIGIN), std::string::npos);
  EXPECT_NE(csp.find("http://localhost:* ws://localhost:*"), std::string::npos);
}

TEST(Run, ContextFailureExitsWith101BeforeAnythingStarts) {
  RunOptions options;
  // Offset by the process id modulo 1000, which gives ports 15273 to 16272, so test binaries
  // running side by side rarely share one.
  options.port = 14273 + 1000 + static_cast<std::uint16_t>(getpid() % 1000);
  options.make_context = []() -> std::expected<Context, std::string> {
    return std::unexpected(std::string("broken"));
  };
  ::testing::internal::CaptureStderr();
  // A context that fails to build ends the run with status 101 and a single line on stderr.
  EXPECT_EQ(run_with(options), 101);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Norvane: the generated application context failed during creation: broken\n");
  // The asset server was never started.
  httplib::Client client("127.0.0.1", options.port);
  // No connection succeeds: nothing listens on the port.
  EXPECT_FALSE(client.Get("/"));
}

TEST(Context, IsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t seen = 0;
  auto context = build_context_on_thread([&]() -> std::expected<Context, std::string> {
    pthread_attr_t attributes;
    // Reads the running thread's own stack size; pthread_getattr_np is a glibc extension.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &seen);
    pthread_attr_destroy(&attributes);
    return generate_context(false);
  });
  ASSERT_TRUE(context);
  // 0x800000 bytes is 8 × 1024 × 1024, that is 8 MiB.
  EXPECT_GE(seen, 0x800000u);
  EXPECT_EQ(context->config.identifier, "com.norvane.desktop");

  // A 2^62-byte stack cannot be given to a thread, so the build reports ThreadNotStarted instead
  // of running the function.
  auto huge = build_context_on_thread([] { return generate_context(false); }, std::size_t{1} << 62);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().failure, ContextFailure::ThreadNotStarted);
}

}  // namespace
}  // namespace norvane::host
