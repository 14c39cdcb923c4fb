// The AAC output end to end on the real encoder: rings in, a file out, read
// back with FFmpeg.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "core_engine/src/outputs/aac_file.h"
#include "platform/media_file/testing/decoded_file.h"
#include "platform/testing/temp_folder.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using platform::media_file::testing::decode_file;
using platform::media_file::testing::DecodedFile;
using platform::media_file::testing::tone_power;

constexpr int kRate = 48000;
constexpr std::size_t kBlockFrames = 480;  // 10 ms, as a capture callback delivers

// Microphone-like input: 440 Hz on the left; system-like input: 1 kHz on the
// right. Mixed at gain 0.5 they give 0.4 × each tone on its own side.
struct TwoSources {
  OutputProducer left;
  OutputProducer right;
  std::vector<OutputConsumer> consumers;
  std::int64_t frames_fed = 0;

  TwoSources() {
    auto [lp, lc] = create_output_ring(65536);
    auto [rp, rc] = create_output_ring(65536);
    left = std::move(lp);
    right = std::move(rp);
    consumers.push_back(std::move(lc));
    consumers.push_back(std::move(rc));
  }

  // Pushes one block to each ring, waiting for room as a slow reader would
  // make a real source lose audio; here nothing may be lost.
  void feed_block() {
    std::vector<float> l(2 * kBlockFrames, 0.0f);
    std::vector<float> r(2 * kBlockFrames, 0.0f);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
      const double t = static_cast<double>(frames_fed + static_cast<std::int64_t>(i)) / kRate;
      l[2 * i] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 440 * t));
      r[2 * i + 1] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    push_all(left, l);
    push_all(right, r);
    frames_fed += kBlockFrames;
  }

  static void push_all(OutputProducer& producer, std::span<const float> samples) {
    while (!samples.empty()) {
      samples = samples.subspan(producer.push(samples));
      if (!samples.empty()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
};

void expect_tones(const DecodedFile& decoded, std::int64_t from_frame, std::int64_t frames) {
  const auto window = [&](int ch) {
    const auto all = decoded.channel(ch);
    return std::vector<float>(all.begin() + from_frame, all.begin() + from_frame + frames);
  };
  const auto left = window(0);
  const auto right = window(1);
  EXPECT_GT(tone_power(left, kRate, 440), 100 * tone_power(left, kRate, 1000));
  EXPECT_GT(tone_power(right, kRate, 1000), 100 * tone_power(right, kRate, 440));
  // 0.4 amplitude → power 0.04.
  EXPECT_NEAR(tone_power(left, kRate, 440), 0.04, 0.01);
  EXPECT_NEAR(tone_power(right, kRate, 1000), 0.04, 0.01);
}

class AacFileEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path();
  }
  norvane::testing::TempFolder folder_{"norvane-aac-output"};
  fs::path dir_;
};

TEST_F(AacFileEncodingTest, StoppedRecordingDecodesToTheMixedInput) {
  const std::string path = (dir_ / "mix.m4a").string();
  TwoSources sources;
  auto output = AacFileOutput::spawn_mix(path, std::move(sources.consumers), 0.5f);
  ASSERT_TRUE(output.has_value()) << output.error().message();
  while (sources.frames_fed < 5 * kRate / 2 + 77) sources.feed_block();
  ASSERT_TRUE(output->stop().has_value());
  EXPECT_EQ(output->metrics()->frames_written.load(),
            static_cast<std::uint64_t>(sources.frames_fed));

  auto decoded = decode_file(path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  EXPECT_EQ(decoded->sample_rate, 48000);
  EXPECT_EQ(decoded->channels, 2);
  EXPECT_NEAR(decoded->bit_rate, 256000, 25600);
  const double fed = static_cast<double>(sources.frames_fed) / kRate;
  EXPECT_NEAR(decoded->duration_seconds, fed, 1.0 / kRate);  // exact, to the sample
  EXPECT_NEAR(static_cast<double>(decoded->frames()), static_cast<double>(sources.frames_fed),
              1024);
  expect_tones(*decoded, kRate / 2, kRate);
  // A finished file is an ordinary indexed one, with nothing left beside it.
  EXPECT_FALSE(decoded->moov_has_mvex);
  EXPECT_EQ(std::count(decoded->top_level_boxes.begin(), decoded->top_level_boxes.end(), "moof"),
            0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AacFileEncodingTest, RecordingSurvivesTheProcessBeingKilled) {
  const std::string path = (dir_ / "killed.m4a").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    TwoSources sources;
    auto output = AacFileOutput::spawn_mix(path, std::move(sources.consumers), 0.5f);
    if (!output) ::_exit(2);
    // About three seconds of audio, at the pace a capture device delivers it.
    auto next = std::chrono::steady_clock::now();
    while (sources.frames_fed < 3 * kRate) {
      sources.feed_block();
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    for (;;) ::pause();  // still recording when the kill comes
  }
  ::close(ready[1]);
  pollfd pfd{ready[0], POLLIN, 0};
  const int polled = ::poll(&pfd, 1, 20000);
  char byte = 0;
  const bool child_ready = polled == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(child_ready) << "child exited with status " << status;
  ASSERT_TRUE(WIFSIGNALED(status));

  auto decoded = decode_file(path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  EXPECT_EQ(decoded->channels, 2);
  // Two seconds at least, beyond the encoder's priming (1024 frames), which a
  // file that was never finished still carries.
  EXPECT_GE(decoded->frames(), 2 * kRate + 1024);
  expect_tones(*decoded, kRate / 2, kRate);
}

}  // namespace
}  // namespace norvane::engine
