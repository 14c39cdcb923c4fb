// The command-line recording mode's arguments and its stop signals, without
// any sound server.

#include "src/app/record_command.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/capture/testing/fake_capture_system.h"
#include "platform/media_file/testing/fake_audio_file_service.h"
#include "platform/testing/temp_folder.h"
#include "src/recorder/shutdown.h"
#include "src/tests/recorder/record_output.h"

namespace norvane::host {
namespace {

// Each case gives the words, whether parsing succeeds, and the expected system-audio flag and
// duration; the duration is only compared for accepted cases.
TEST(RecordOptionsTest, ParsesTheRecordWords) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool system_audio;
    std::optional<double> seconds;
  };
  // Both "--seconds N" and "--seconds=N" are accepted. A missing value, zero, negative, trailing
  // text as in "2s", "nan" and unknown words are all rejected.
  const Case cases[] = {
      {{}, true, false, std::nullopt},
      {{"--system-audio"}, true, true, std::nullopt},
      {{"--seconds", "2"}, true, false, 2.0},
      {{"--seconds=0.5", "--system-audio"}, true, true, 0.5},
      {{"--seconds"}, false, false, std::nullopt},
      {{"--seconds", "0"}, false, false, std::nullopt},
      {{"--seconds", "-3"}, false, false, std::nullopt},
      {{"--seconds", "2s"}, false, false, std::nullopt},
      {{"--seconds", "nan"}, false, false, std::nullopt},
      {{"--loud"}, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The words are joined into the trace so a failing assertion names its case.
    std::string joined;
    for (const auto& word : c.args) joined += word + " ";
    SCOPED_TRACE(joined);
    auto options = parse_record_options(c.args);
    ASSERT_EQ(options.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(options->system_audio, c.system_audio);
    EXPECT_EQ(options->seconds, c.seconds);
  }
}

// A bad word gives exit status 2, the reason and the usage line on the error stream, and nothing
// on standard output.
TEST(RecordCommandTest, BadWordsExitWithUsage) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_record_command({"--loud"}, out, err), 2);
  EXPECT_NE(err.str().find("unknown option for record: '--loud'"), std::string::npos);
  EXPECT_NE(err.str().find("norvane record [--system-audio] [--seconds N]"), std::string::npos);
  EXPECT_TRUE(out.str().empty());
}

TEST(RecordCommandTest, RecorderErrorIsPrintedAndTheExitStatusIsOne) {
  const norvane::testing::TempFolder folder("norvane-record-cli");
  ASSERT_TRUE(folder.ok());
  // Pointing XDG_DATA_HOME at the temporary folder keeps recordings out of the real user data
  // folder.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  platform::audio::testing::FakeAudioSystem audio;
  audio.script().devices = {{1, "Mic"}};
  // Scripting FindComponent to fail makes the microphone source fail. The command must print the
  // recorder's message and return 1.
  audio.script().failures[platform::audio::testing::FakeStep::FindComponent] = "no unit";
  platform::capture::testing::FakeCaptureSystem capture;
  platform::media_file::testing::FakeAudioFileService files;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_record_command({"--seconds", "1"}, out, err, {&audio, &capture, &files}), 1);
  EXPECT_NE(err.str().find("Norvane: Failed to create mic source: driver error: no unit"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(out.str().empty());
}

TEST(RecordCommandTest, RecordsForTheGivenTimeOnTheDoubles) {
  const norvane::testing::TempFolder folder("norvane-record-cli");
  ASSERT_TRUE(folder.ok());
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  platform::audio::testing::FakeAudioSystem audio;
  audio.script().devices = {{1, "Mic"}};
  platform::capture::testing::FakeCaptureSystem capture;
  // One 800x600 display lets capture start, because --system-audio is requested.
  capture.script().displays = {{1, 800, 600}};
  platform::media_file::testing::FakeAudioFileService files;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_record_command({"--system-audio", "--seconds", "0.3"}, out, err,
                               {&audio, &capture, &files}),
            0)
      << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str();
  EXPECT_EQ(std::filesystem::path(saved->path).parent_path(),
            folder / "com.norvane.desktop" / "recordings");
  // Asking for 0.3 seconds must produce a recording of at least 300 ms.
  EXPECT_GE(saved->ms, 300u);
  ASSERT_EQ(files.files().size(), 1u);
  // The command must dispose of the single file it wrote exactly once.
  EXPECT_EQ(files.files()[0].dispose_calls, 1);
}

TEST(StopSignalsTest, FirstSignalIsARequestNotAnEnd) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    std::atomic<int> calls{0};
    {
      // The callback counts how often a stop is signalled. The inner block destroys `signals`
      // before the count is checked.
      StopSignals signals([&calls] { ++calls; });
      EXPECT_FALSE(signals.requested());
      ASSERT_EQ(::raise(signal_number), 0);
      EXPECT_TRUE(signals.requested());
      // The callback may run after raise returns, so the test polls for up to 200 x 5 ms = 1 s.
      for (int i = 0; i < 200 && calls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // Raising the signal must run the callback once and not end the process.
    EXPECT_EQ(calls.load(), 1) << signal_number;
  }
  // Handlers are restored afterwards.
  struct sigaction current {};
  // Reading with a null new action queries SIGTERM's handler without changing it. Once StopSignals
  // is destroyed, the handler must be back to the default.
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace norvane::host
