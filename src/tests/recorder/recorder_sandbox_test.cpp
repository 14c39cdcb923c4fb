// The recorder on the real sound server (a private sandbox per test, so that
// tones other tests play cannot leak in) and the real display list, with real
// files decoded back. System audio needs no display: without one the default
// output is recorded all the same.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/recorded_file.h"
#include "platform/media_file/testing/decoded_file.h"
#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/record_command.h"
#include "src/app/run.h"
#include "src/recorder/recorder.h"
#include "src/tests/recorder/record_output.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
namespace sound = platform::audio::testing;
namespace media = platform::media_file::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using webview::Json;

constexpr double kMicFrequency = 440.0;  // the sandbox's microphone sine
constexpr double kToneFrequency = 1000.0;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The power of a sine of `frequency` Hz in the file's `from`-`to` seconds.
double tone_power_between(const std::vector<float>& samples, double from, double to,
                          double frequency) {
  const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(from * 48000),
                                samples.begin() + static_cast<std::ptrdiff_t>(to * 48000));
  return media::tone_power(part, 48000, frequency);
}

class RecorderSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
    }
    sandbox_ = sound::PrivateSandbox::start("recorder");
    ASSERT_NE(sandbox_, nullptr);
    // The sandbox's sine source has a fixed 2 s latency, so it hands over its
    // audio in blocks larger than a ring holds, which no real microphone does.
    // The same 440 Hz sine, played into a sink of its own, reaches the
    // recorder through that sink's monitor in the usual 10 ms fragments.
    ASSERT_EQ(sound::pactl("load-module module-null-sink sink_name=mic_feed rate=48000 channels=1"),
              0);
    ASSERT_EQ(sound::pactl("load-module module-sine sink=mic_feed frequency=440"), 0);
    // A null sink nobody listens to at low latency renders 2 s ahead into its
    // monitor, and does not take that back when a reader later asks for 10 ms:
    // a recorder starting then would hear nothing until that block has passed.
    // A reader held open from here keeps the feed live, as a microphone is.
    keep_live("mic_feed.monitor");
    if (HasFatalFailure()) return;
    ASSERT_EQ(sound::pactl("set-default-source mic_feed.monitor"), 0);
    ASSERT_EQ(sound::pactl("set-default-sink norvane_null"), 0);
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    webview::Builder builder;
    builder.config(generate_context(false)->config);
    register_states(builder);
    builder.commands(command_table());
    auto app = builder.build_headless();
    ASSERT_TRUE(app.has_value());
    app_.emplace(std::move(*app));
  }
  void TearDown() override {
    app_.reset();
    sandbox_.reset();  // ends the monitors' readers too
    for (auto& [reader, drain] : live_) {
      if (drain.joinable()) drain.join();
      pclose(reader);
    }
  }
  // Reads `monitor` at 10 ms until the sandbox dies; returns once audio flows.
  void keep_live(const std::string& monitor) {
    FILE* reader = popen(("exec parec --raw --latency-msec=10 --format=float32le --rate=48000 "
                          "--channels=1 -d " +
                          monitor + " 2>/dev/null")
                             .c_str(),
                         "r");
    ASSERT_NE(reader, nullptr);
    live_.emplace_back(reader, std::thread());
    char first[1920];
    ASSERT_EQ(std::fread(first, 1, sizeof first, reader), sizeof first) << monitor;
    live_.back().second = std::thread([reader] {
      char block[4096];
      while (std::fread(block, 1, sizeof block, reader) > 0) {
      }
    });
  }

  // Checks that the 1 kHz tone played into the default sink is in the file.
  static void expect_system_tone(const media::DecodedFile& decoded) {
    for (int channel = 0; channel < 2; ++channel) {
      const auto samples = decoded.channel(channel);
      ASSERT_GT(samples.size(), 48000u);
      const std::vector<float> middle(samples.begin() + 12000, samples.end() - 12000);
      EXPECT_GT(media::tone_power(middle, 48000, kToneFrequency), 0.002) << "channel " << channel;
      EXPECT_GT(media::tone_power(middle, 48000, kMicFrequency), 0.002) << "channel " << channel;
    }
  }

  // Decodes what `norvane record` saved and checks it as every recording.
  media::DecodedFile decode_recorded(const RecordOutput& saved) {
    return decode_checked(
        Json{{"file_path", saved.path}, {"ms_duration", saved.ms}, {"mime_type", "audio/mp4"}});
  }

  webview::CommandResult call(const std::string& name, Json args = Json::object()) {
    return app_->invoke(name, args);
  }

  // Decodes the stopped recording and checks what every recording must be.
  media::DecodedFile decode_checked(const Json& stopped) {
    EXPECT_EQ(stopped.at("mime_type"), "audio/mp4");
    const fs::path path = stopped.at("file_path").get<std::string>();
    EXPECT_EQ(path.parent_path(), root_ / "com.norvane.desktop" / "recordings");
    auto decoded = media::decode_file(path.string());
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error());
    if (!decoded) return {};
    EXPECT_EQ(decoded->codec, "aac");
    EXPECT_EQ(decoded->sample_rate, 48000);
    EXPECT_EQ(decoded->channels, 2);
    const double file_ms = 1000.0 * static_cast<double>(decoded->frames()) / 48000.0;
    EXPECT_NEAR(file_ms, stopped.at("ms_duration").get<double>(), 100.0);
    EXPECT_NEAR(decoded->duration_seconds * 1000.0, stopped.at("ms_duration").get<double>(), 100.0);
    return std::move(*decoded);
  }

  std::unique_ptr<sound::PrivateSandbox> sandbox_;
  std::vector<std::pair<FILE*, std::thread>> live_;
  norvane::testing::TempFolder folder_{"norvane-recorder-sandbox"};
  fs::path root_;
  std::optional<webview::HeadlessApp> app_;
};

TEST_F(RecorderSandbox, SystemAudioWithPauseHoldsBothSourcesAndTheRunningTime) {
  // The played tone must not wait for the sink's first block either.
  keep_live("norvane_null.monitor");
  if (HasFatalFailure()) return;
  // Longer than the whole recording; played into the sandbox's default sink.
  sound::TonePlayer tone("norvane_null", kToneFrequency, 0.4, 6.0);
  std::this_thread::sleep_for(300ms);

  auto started = call("start_recording", {{"includeSystemAudio", true}});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto t0 = Clock::now();
  EXPECT_EQ(call("get_recording_status"), Json("RECORDING"));
  std::this_thread::sleep_for(2s);
  const auto t1 = Clock::now();
  ASSERT_TRUE(call("pause_recording").has_value());
  EXPECT_EQ(call("get_recording_status"), Json("PAUSED"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(call("resume_recording").has_value());
  const auto t2 = Clock::now();
  std::this_thread::sleep_for(1s);
  const auto t3 = Clock::now();
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(call("get_recording_status"), Json("NONE"));

  const double running_ms = ms_between(t0, t1) + ms_between(t2, t3);
  EXPECT_NEAR(stopped->at("ms_duration").get<double>(), running_ms, 150.0);
  const auto decoded = decode_checked(*stopped);
  ASSERT_GT(decoded.frames(), 48000);
  // Both sources in (nearly) every 100 ms of the file; the pause cuts the
  // sines' phase, so the file is judged window by window.
  for (int channel = 0; channel < 2; ++channel) {
    const auto samples = decoded.channel(channel);
    const std::size_t window = 4800;
    std::size_t windows = 0;
    std::size_t with_both = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
      const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                    samples.begin() + static_cast<std::ptrdiff_t>(at + window));
      const double mic = media::tone_power(part, 48000, kMicFrequency);
      const double system = media::tone_power(part, 48000, kToneFrequency);
      const double neither = media::tone_power(part, 48000, 2500.0);
      ++windows;
      if (mic > 0.002 && system > 0.002 && neither < mic / 100) ++with_both;
    }
    // On a busy machine a few scattered windows come out with the played
    // tone thin; a source lost at the pause or resume would empty ten
    // windows in a row.
    EXPECT_GE(with_both + windows / 6, windows) << "channel " << channel;
  }
}

TEST_F(RecorderSandbox, MicrophoneAloneRecords) {
  auto started = call("start_recording", {{"includeSystemAudio", false}});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(1500ms);
  const auto t1 = Clock::now();
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_NEAR(stopped->at("ms_duration").get<double>(), ms_between(t0, t1), 150.0);
  const auto decoded = decode_checked(*stopped);
  const auto left = decoded.channel(0);
  EXPECT_NEAR(sound::dominant_frequency(left, 48000.0), kMicFrequency, 5.0);
}

// An idle sink gives its monitor nothing at all; the microphone must not wait
// for it, nor be cut when the recording ends.
TEST_F(RecorderSandbox, SilentSystemAudioNeverHoldsBackTheMicrophone) {
  auto started = call("start_recording", {{"includeSystemAudio", true}});
  ASSERT_TRUE(started.has_value()) << started.error();
  std::this_thread::sleep_for(2500ms);
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_GT(stopped->at("ms_duration").get<std::uint64_t>(), 2400u);
  const auto decoded = decode_checked(*stopped);
  const auto left = decoded.channel(0);
  // Every quarter second, from the first to the last, carries the sine.
  const std::size_t window = 12000;
  ASSERT_GT(left.size(), 8 * window);
  for (std::size_t at = 2400; at + window <= left.size() - 2400; at += window) {
    const std::span<const float> part(left.data() + at, window);
    SCOPED_TRACE("at " + std::to_string(at / 48) + " ms");
    EXPECT_GT(sound::rms(part), 0.1);
    EXPECT_NEAR(sound::dominant_frequency(part, 48000.0), kMicFrequency, 5.0);
  }
}

TEST_F(RecorderSandbox, CommandLineRecordsForTheGivenTime) {
  const std::vector<std::string> args = {"--seconds", "2", "--system-audio"};
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_record_command(args, out, err), 0) << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str();
  EXPECT_GE(saved->ms, 1950u);
  EXPECT_LT(saved->ms, 2300u);
  decode_recorded(*saved);
}

// Over SSH, in a service or on a Wayland session without X.
TEST_F(RecorderSandbox, CommandLineRecordsSystemAudioWithoutADisplay) {
  // Made by the server itself: a player client's underruns on a busy machine
  // would leave holes of their own in the played tone.
  ASSERT_EQ(sound::pactl("load-module module-sine sink=norvane_null frequency=1000"), 0);
  keep_live("norvane_null.monitor");
  if (HasFatalFailure()) return;
  const char* display = std::getenv("DISPLAY");
  const std::string display_name = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_record_command({"--system-audio", "--seconds", "2"}, out, err);
  if (display != nullptr) setenv("DISPLAY", display_name.c_str(), 1);
  ASSERT_EQ(status, 0) << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str();
  expect_system_tone(decode_recorded(*saved));
}

TEST_F(RecorderSandbox, CommandLineStopsOnInterrupt) {
  std::ostringstream out;
  std::ostringstream err;
  std::thread interrupter([] {
    std::this_thread::sleep_for(1500ms);
    ::kill(::getpid(), SIGINT);
  });
  const int status = run_record_command({}, out, err);
  interrupter.join();
  ASSERT_EQ(status, 0) << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str();
  EXPECT_NEAR(static_cast<double>(saved->ms), 1500.0, 300.0);
  decode_recorded(*saved);
}

TEST_F(RecorderSandbox, DeviceListHasTheSandboxSourceAndTheDisplays) {
  EXPECT_EQ(call("can_record"), Json(true));
  auto devices = call("list_audio_devices");
  ASSERT_TRUE(devices.has_value());
  bool sine_listed = false;
  std::size_t defaults = 0;
  std::size_t displays = 0;
  for (const auto& device : *devices) {
    if (device["device_type"] == "microphone") {
      sine_listed = sine_listed || device["name"] == "Norvane-Sine-Source";
      if (device["is_default"] == true) ++defaults;
    }
    if (device["device_type"] == "system_audio") ++displays;
  }
  EXPECT_TRUE(sine_listed) << devices->dump();
  // The default source here is a sink monitor, which is no input device.
  EXPECT_LE(defaults, 1u) << devices->dump();
  // Without a display, one stand-in entry stands for the default output.
  EXPECT_GT(displays, 0u) << devices->dump();
}

// The microphone leaves a stretch of the recording empty, as a headset
// switching profiles or a USB microphone waking up does: the file keeps the
// recording's clock, with silence where nothing came, so it lasts the time it
// ran and the reported duration is the file's. The tone is there before and
// after the gap.
struct TimelineCase {
  const char* name;
  double quiet_from;  // seconds into the recording
  double quiet_to;
  bool system_audio = false;  // a tone plays throughout and is recorded too
};

class RecorderTimeline : public RecorderSandbox,
                         public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(RecorderTimeline, FileLastsTheRunningTimeWhenTheMicrophoneLeavesAGap) {
  const TimelineCase& c = GetParam();
  const auto suspend = [](bool on) {
    // The feed is a sink's monitor: suspending the sink stalls it as
    // `suspend-source` stalls a device.
    return sound::pactl(std::string("suspend-sink mic_feed ") + (on ? "1" : "0"));
  };
  if (c.system_audio) {
    // Made by the server itself, so the played tone has no holes of its own
    // when the machine is busy (a player client's would).
    ASSERT_EQ(sound::pactl("load-module module-sine sink=norvane_null frequency=1000"), 0);
    keep_live("norvane_null.monitor");
    if (HasFatalFailure()) return;
  }
  if (c.quiet_from == 0) {
    ASSERT_EQ(suspend(true), 0);
  }
  app_->listen(kSourceLostEvent);
  const auto asked = Clock::now();
  auto started = call("start_recording", {{"includeSystemAudio", c.system_audio}});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto t0 = Clock::now();
  const auto at = [&](double seconds) {
    std::this_thread::sleep_until(
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  };
  // A busy server answers in up to a few hundred milliseconds: the feed stops
  // somewhere between asking and the answer, and the file is judged from then.
  double suspended = 0;
  if (c.quiet_from > 0) {
    at(c.quiet_from);
    ASSERT_EQ(suspend(true), 0);
    suspended = ms_between(t0, Clock::now()) / 1000.0;
    ASSERT_LT(suspended, 2.8) << "the server took too long to stall the feed";
  }
  // At least 1.2 s of stall, however late the server answered.
  at(std::max(c.quiet_to, suspended + 1.2));
  const double resume_asked = ms_between(t0, Clock::now()) / 1000.0;
  ASSERT_EQ(suspend(false), 0);
  const double resumed = ms_between(t0, Clock::now()) / 1000.0;
  at(5.0);
  const auto t1 = Clock::now();
  auto stopped = call("stop_recording");
  const auto t2 = Clock::now();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();

  // The recording's clock starts while the start is under way and stops
  // while the stop is (both take their time on a busy machine): its length
  // lies between the inner and the outer readings.
  const double ms_duration = stopped->at("ms_duration").get<double>();
  EXPECT_GT(ms_duration, ms_between(t0, t1) - 100.0);
  EXPECT_LT(ms_duration, ms_between(asked, t2) + 100.0);
  const auto decoded = decode_checked(*stopped);
  const auto left = decoded.channel(0);
  ASSERT_GT(left.size(), 48000u * 4);
  const auto tone_between = [&](double from, double to, double frequency = kMicFrequency) {
    return tone_power_between(left, from, to, frequency);
  };
  if (c.system_audio) {
    // What the computer played goes on through the microphone's gap, in
    // (nearly) every tenth of a second of the file.
    std::size_t longest_without = 0;
    std::size_t without = 0;
    std::size_t with = 0;
    std::size_t windows = 0;
    for (double t = 0.2; t + 0.1 < 4.8; t += 0.1, ++windows) {
      const bool heard = tone_between(t, t + 0.1, kToneFrequency) > 0.002;
      with += heard ? 1 : 0;
      without = heard ? 0 : without + 1;
      longest_without = std::max(longest_without, without);
    }
    EXPECT_LT(longest_without, 3u);
    EXPECT_GE(6 * with, 5 * windows);
  }
  if (c.quiet_from > 0) {
    EXPECT_GT(tone_between(0.2, c.quiet_from - 0.2), 0.002);
  }
  // File times run ahead of those read here by up to the start's own length.
  const double start_lag = ms_between(asked, t0) / 1000.0;
  EXPECT_GT(tone_between(resumed + start_lag + 0.3, 4.8), 0.002);
  EXPECT_LT(tone_between(suspended + start_lag + 0.4, resume_asked - 0.4), 0.0005)
      << "no gap in the file";
  // The audio after the gap sits where it happened: the tone comes back in
  // the file when the feed came back, within the 100 ms the clock allows.
  double back = -1;
  for (double t = suspended + start_lag + 0.4; t + 0.02 < 4.8 && back < 0; t += 0.01) {
    if (tone_between(t, t + 0.02) > 0.002) back = t;
  }
  EXPECT_GT(back, resume_asked - 0.1);
  EXPECT_LT(back, resumed + start_lag + 0.1);
  // The page was told while it happened. A loaded machine may leave a second
  // short stretch empty as the sink wakes up, so more than one notice is fine.
  std::size_t lost = 0;
  for (const auto& event : app_->events()) {
    if (event.event != kSourceLostEvent) continue;
    ++lost;
    EXPECT_EQ(event.payload, Json({{"source", "microphone"}, {"reason", "no_audio"}}));
  }
  EXPECT_GE(lost, 1u);
}

// `norvane record` says so and ends with its own status when the microphone
// left part of the recording empty.
TEST_F(RecorderSandbox, CommandLineWarnsWhenTheMicrophoneStalls) {
  std::thread stall([] {
    std::this_thread::sleep_for(1s);
    sound::pactl("suspend-sink mic_feed 1");
    std::this_thread::sleep_for(1500ms);
    sound::pactl("suspend-sink mic_feed 0");
  });
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_record_command({"--seconds", "4"}, out, err);
  stall.join();
  EXPECT_EQ(status, kIncompleteRecording) << err.str();
  EXPECT_NE(err.str().find("warning: the microphone received no audio"), std::string::npos)
      << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str();
  EXPECT_NEAR(static_cast<double>(saved->ms), 4000.0, 150.0);
  decode_recorded(*saved);
}

// The sound server dies mid-recording: the file still lasts the time it ran
// (silence from then on), and `norvane record` says the microphone was lost
// and ends with its status for an incomplete recording.
TEST_F(RecorderSandbox, CommandLineSaysSoWhenTheSoundServerDies) {
  std::thread killer([this] {
    std::this_thread::sleep_for(2s);
    sandbox_->stop();
  });
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_record_command({"--seconds", "5"}, out, err);
  killer.join();
  EXPECT_EQ(status, kIncompleteRecording) << err.str();
  EXPECT_NE(err.str().find("warning: the microphone received no audio"), std::string::npos)
      << err.str();
  const auto saved = parse_record_output(out.str());
  ASSERT_TRUE(saved) << out.str() << err.str();
  EXPECT_NEAR(static_cast<double>(saved->ms), 5000.0, 150.0);
  const auto decoded = decode_recorded(*saved);
  const auto left = decoded.channel(0);
  ASSERT_GT(left.size(), 48000u * 4);
  EXPECT_GT(tone_power_between(left, 0.2, 1.8, kMicFrequency), 0.002);
  EXPECT_LT(tone_power_between(left, 3.0, 4.8, kMicFrequency), 0.0005);
}

// The sound server crashes 3 s in and is back 2 s later, as when it restarts:
// the page is told the microphone is lost, then that it is back; both sources
// record again on the new server; the file lasts the running time, silent
// while the server was away and with both tones on either side.
TEST_F(RecorderSandbox, SourcesComeBackWhenTheSoundServerReturns) {
  // Made by the server, so it is back with the server.
  ASSERT_EQ(sound::pactl("load-module module-sine sink=norvane_null frequency=1000"), 0);
  keep_live("norvane_null.monitor");
  if (HasFatalFailure()) return;
  app_->listen(kSourceLostEvent);
  app_->listen(kSourceRestoredEvent);
  const auto asked = Clock::now();
  auto started = call("start_recording", {{"includeSystemAudio", true}});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto t0 = Clock::now();
  const auto since_start = [&] { return ms_between(t0, Clock::now()) / 1000.0; };
  std::this_thread::sleep_until(t0 + 3s);
  const double kill_asked = since_start();
  ASSERT_TRUE(sandbox_->kill_server());
  const double killed = since_start();
  std::this_thread::sleep_for(2s);
  const double restart_asked = since_start();
  ASSERT_TRUE(sandbox_->restart_server());
  const double restarted = since_start();
  // Found again within the retry period; 3 s more of both sources after that.
  const double end = std::max(9.0, restarted + 3.0);
  std::this_thread::sleep_until(
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(end)));
  const auto t1 = Clock::now();
  auto stopped = call("stop_recording");
  const auto t2 = Clock::now();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();

  const double ms_duration = stopped->at("ms_duration").get<double>();
  EXPECT_GT(ms_duration, ms_between(t0, t1) - 100.0);
  EXPECT_LT(ms_duration, ms_between(asked, t2) + 100.0);
  const auto decoded = decode_checked(*stopped);
  const auto left = decoded.channel(0);
  ASSERT_GT(left.size(), static_cast<std::size_t>((end - 0.5) * 48000));
  const double file_end = static_cast<double>(left.size()) / 48000.0;
  const auto tone_between = [&](double from, double to, double frequency) {
    return tone_power_between(left, from, to, frequency);
  };
  // The share of 100 ms windows that carry the tone: a machine this busy
  // starves the sources now and then, which other tests look at closely.
  const auto heard = [&](double from, double to, double frequency) {
    const std::vector<float> part(left.begin() + static_cast<std::ptrdiff_t>(from * 48000),
                                  left.begin() + static_cast<std::ptrdiff_t>(to * 48000));
    const auto counted = media::tone_windows(part, 48000, frequency, 4800);
    return counted.windows > 0 ? static_cast<double>(counted.with_tone) / counted.windows : 0.0;
  };
  // File times run ahead of those read here by up to the start's own length.
  const double lag = ms_between(asked, t0) / 1000.0;
  for (const double frequency : {kMicFrequency, kToneFrequency}) {
    SCOPED_TRACE("tone " + std::to_string(frequency));
    EXPECT_GE(heard(kill_asked - 1.2, kill_asked - 0.2, frequency), 0.5) << "before the crash";
    EXPECT_LT(tone_between(killed + lag + 0.4, restart_asked - 0.3, frequency), 0.0005)
        << "sound while the server was away";
    EXPECT_GE(heard(restarted + lag + 1.2, file_end - 0.3, frequency), 0.5)
        << "not back with the server";
  }
  // The microphone comes back where the server did, not earlier in the file.
  double back = -1;
  for (double t = killed + lag + 0.4; t + 0.02 < file_end && back < 0; t += 0.01) {
    if (tone_between(t, t + 0.02, kMicFrequency) > 0.002) back = t;
  }
  EXPECT_GT(back, restart_asked - 0.1);
  EXPECT_LT(back, restarted + lag + 1.2);

  // Told as it happened: lost, then back, and back at the end.
  std::vector<std::string> told;
  for (const auto& event : app_->events()) {
    if (event.event == kSourceLostEvent) {
      EXPECT_EQ(event.payload, Json({{"source", "microphone"}, {"reason", "no_audio"}}));
    } else if (event.event == kSourceRestoredEvent) {
      EXPECT_EQ(event.payload, Json({{"source", "microphone"}}));
    } else {
      continue;
    }
    told.push_back(event.event);
  }
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front(), kSourceLostEvent);
  EXPECT_EQ(told.back(), kSourceRestoredEvent);
}

// A full disk, as the program sees one: a file-size limit makes the writes
// past it fail, SIGXFSZ ignored so the process lives on as it would with no
// space left. The recording stops at once, says why, exits with its status for
// an incomplete recording, and keeps a finished, playable file of what was
// written.
TEST_F(RecorderSandbox, CommandLineKeepsWhatWasWrittenWhenTheDiskIsFull) {
  constexpr std::uintmax_t kLimit = 96 * 1024;  // about 3 s at the writer's bit rate
  const fs::path errors = root_ / "stderr.txt";
  const std::string command = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(kLimit) +
                              " '" NORVANE_HOST_BINARY "' record --seconds 10 2>'" +
                              errors.string() + "'";
  const auto t0 = Clock::now();
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, program) != nullptr) out += buffer;
  const int status = pclose(program);
  const double ran_ms = ms_between(t0, Clock::now());

  std::string err;
  if (FILE* file = std::fopen(errors.c_str(), "r")) {
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) err += buffer;
    std::fclose(file);
  }
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), kIncompleteRecording) << err;
  EXPECT_NE(err.find("warning: the disk is full"), std::string::npos) << err;
  // Stopped when the writes failed, not at the end of the ten seconds.
  EXPECT_LT(ran_ms, 8000.0);
  const auto saved = parse_record_output(out);
  ASSERT_TRUE(saved) << out << err;
  EXPECT_GT(saved->ms, 1000u);
  EXPECT_LT(saved->ms, 6000u);
  EXPECT_LE(fs::file_size(saved->path), kLimit);
  // Rewritten as every finished recording is, and the microphone is in it.
  const auto decoded = decode_recorded(*saved);
  const auto left = decoded.channel(0);
  ASSERT_GT(left.size(), 48000u);
  EXPECT_NEAR(sound::dominant_frequency(std::span<const float>(left.data() + 4800, 24000), 48000.0),
              kMicFrequency, 5.0);
  EXPECT_FALSE(fs::exists(saved->path + ".finishing"));
  const auto inspected = platform::media_file::inspect_recorded_file(saved->path);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_FALSE(inspected->interrupted) << "still the fragmented file written while recording";
}

// The disk is full for real: the recording fills a small filesystem of its
// own, so the stop's rewrite (a second copy beside it) cannot be written
// either. The file stays as written, fragmented but whole up to its last
// packet; the stop answers the length it holds, leaves nothing beside it, and
// the failure is told.
TEST_F(RecorderSandbox, CommandLineKeepsTheFileAsWrittenWhenEvenItsRewriteDoesNotFit) {
  // A filesystem of its own needs a mount namespace.
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  const fs::path small_disk = root_ / "small-disk";
  const fs::path kept = root_ / "kept";
  fs::create_directories(small_disk);
  fs::create_directories(kept);
  const fs::path script = root_ / "record-on-a-small-disk.sh";
  {
    // The mount ends with the namespace: the file and the folder's listing
    // are copied out first.
    std::ofstream out(script);
    out << "mount -t tmpfs -o size=96k tmpfs \"$XDG_DATA_HOME\" || exit 90\n"
        << "'" NORVANE_HOST_BINARY "' record --seconds 10 2>'" << (root_ / "stderr.txt").string()
        << "'\nstatus=$?\n"
        << "folder=\"$XDG_DATA_HOME/com.norvane.desktop/recordings\"\n"
        << "cp \"$folder\"/*.m4a '" << kept.string() << "/'\n"
        << "ls -A \"$folder\" > '" << (kept / "listing").string() << "'\n"
        << "exit $status\n";
  }
  const std::string command =
      "XDG_DATA_HOME='" + small_disk.string() + "' unshare -Urm sh '" + script.string() + "'";
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, program) != nullptr) out += buffer;
  const int status = pclose(program);
  std::string err;
  if (FILE* file = std::fopen((root_ / "stderr.txt").c_str(), "r")) {
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) err += buffer;
    std::fclose(file);
  }
  ASSERT_TRUE(WIFEXITED(status)) << err;
  ASSERT_NE(WEXITSTATUS(status), 90) << "the small filesystem could not be mounted";
  EXPECT_EQ(WEXITSTATUS(status), kIncompleteRecording) << err;
  EXPECT_NE(err.find("warning: the disk is full"), std::string::npos) << err;
  EXPECT_NE(err.find("kept as written, not rewritten"), std::string::npos) << err;

  std::istringstream lines(out);
  std::string path;
  std::uint64_t ms = 0;
  ASSERT_TRUE(std::getline(lines, path)) << err;
  ASSERT_TRUE(lines >> ms) << out;
  const std::string name = fs::path(path).filename().string();
  // Nothing beside it: no half-written copy left to fill the disk further.
  std::ifstream listing(kept / "listing");
  std::string entry;
  std::vector<std::string> entries;
  while (std::getline(listing, entry)) entries.push_back(entry);
  EXPECT_EQ(entries, std::vector<std::string>{name});

  const fs::path file = kept / name;
  const auto inspected = platform::media_file::inspect_recorded_file(file.string());
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_TRUE(inspected->interrupted) << "rewritten after all: the disk was not full";
  EXPECT_EQ(inspected->milliseconds(), ms) << "the answer is not the length the file holds";
  EXPECT_GT(ms, 1000u);
  // Everything answered is there to hear.
  auto decoded = media::decode_file(file.string());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  EXPECT_GE(1000.0 * static_cast<double>(decoded->frames()) / 48000.0,
            static_cast<double>(ms) - 100.0);
  // The microphone is in it (a busy machine may start it late: the whole file).
  const auto left = decoded->channel(0);
  ASSERT_GT(left.size(), 48000u);
  EXPECT_NEAR(sound::dominant_frequency(left, 48000.0), kMicFrequency, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Gaps, RecorderTimeline,
                         ::testing::Values(TimelineCase{"stall", 1.5, 3.0},
                                           TimelineCase{"late_start", 0.0, 1.5},
                                           TimelineCase{"stall_with_system_audio", 1.5, 3.0, true}),
                         [](const ::testing::TestParamInfo<TimelineCase>& gap) {
                           return std::string(gap.param.name);
                         });

}  // namespace
}  // namespace norvane::host
