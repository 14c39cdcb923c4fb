// The AAC output's thread and error paths, with the file service replaced by
// the scriptable double so every write can be inspected.
#include "core_engine/src/outputs/aac_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include "platform/media_file/testing/fake_audio_file_service.h"

namespace norvane::engine {
namespace {

namespace mf = platform::media_file;
using mf::testing::FakeAudioFileService;
using mf::testing::FakeScript;

// Capacity of every test ring. It must hold the largest single push the tests make (40000
// samples), because Input expects push to accept all it is given.
constexpr std::size_t kRing = 65536;

// Tests use the values as sample positions, so each written sample shows which input sample it
// came from; ramp(3, 1) is {1, 2, 3}.
std::vector<float> ramp(std::size_t n, float first, float step = 1.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + step * static_cast<float>(i);
  return v;
}

// A ring already holding `samples`, and its writing half for more.
struct Input {
  // Kept so the test can push more while the output is reading the other end.
  OutputProducer producer;
  // Moved out by take or std::move before the output starts; after that this member is left
  // moved-from.
  OutputConsumer consumer;
  // Prefills the ring before any output exists, so a writer started later finds the samples
  // already queued. The EXPECT fails the test if push accepted fewer than all.
  explicit Input(const std::vector<float>& samples = {}) {
    auto [p, c] = create_output_ring(kRing);
    producer = std::move(p);
    consumer = std::move(c);
    EXPECT_EQ(producer.push(samples), samples.size());
  }
};

// Moves each consumer into the list in the order given, which is the input order the tests call
// first and second; the Inputs keep their producers.
std::vector<OutputConsumer> take(std::initializer_list<Input*> inputs) {
  std::vector<OutputConsumer> out;
  for (Input* in : inputs) out.push_back(std::move(in->consumer));
  return out;
}

// Starts from a default FakeScript and applies edit, so each case sets only the fields it scripts.
FakeScript script(const std::function<void(FakeScript&)>& edit) {
  FakeScript s;
  edit(s);
  return s;
}

// Polls every millisecond for up to five seconds and checks once more after the deadline, so a
// late success still counts. A false result lets the ASSERT fail instead of hanging.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// Each of the 8 samples is 0.5 × (0.4 + 0.2) = 0.3; the file is inspected only after stop, which
// also finishes it.
TEST(AacFileOutput, MixesTwoInputsWithTheGain) {
  FakeAudioFileService service;
  Input mic(std::vector<float>(8, 0.4f));
  Input sys(std::vector<float>(8, 0.2f));
  auto output = AacFileOutput::spawn_mix(service, "rec.m4a", take({&mic, &sys}), 0.5f);
  ASSERT_TRUE(output.has_value()) << output.error().message();
  ASSERT_TRUE(output->stop().has_value());

  const auto files = service.files();
  ASSERT_EQ(files.size(), 1u);
  const auto samples = files[0].all_samples();
  ASSERT_EQ(samples.size(), 8u);
  for (float s : samples) EXPECT_FLOAT_EQ(s, 0.3f);
  // One dispose, then release; any second dispose would show here as 2.
  EXPECT_EQ(files[0].dispose_calls, 1);
  EXPECT_TRUE(files[0].destroyed);
}

TEST(AacFileOutput, CreatesTheFileAsAskedFor) {
  FakeAudioFileService service;
  Input mic;
  auto output = AacFileOutput::spawn(service, "/rec/a.m4a", std::move(mic.consumer));
  ASSERT_TRUE(output.has_value()) << output.error().message();
  ASSERT_TRUE(output->stop().has_value());

  const auto files = service.files();
  ASSERT_EQ(files.size(), 1u);
  const auto& f = files[0];
  EXPECT_EQ(f.url.path, "/rec/a.m4a");
  // The file type, erase flag, stream formats and bit rate the service was asked for are compared
  // as recorded by the fake.
  EXPECT_EQ(f.file_type, mf::fourcc("m4af"));
  EXPECT_TRUE(f.erase);
  EXPECT_EQ(f.format, (mf::StreamDescription{48000, mf::fourcc("aac "), 0, 0, 1024, 0, 2, 0}));
  ASSERT_TRUE(f.client_format.has_value());
  // The client stream is the 48 kHz, 32-bit form in which the writer hands samples to the file;
  // any change to rate, channel count or sample layout fails here.
  EXPECT_EQ(*f.client_format,
            (mf::StreamDescription{48000, mf::fourcc("lpcm"), 9, 8, 1, 8, 2, 32}));
  EXPECT_EQ(f.bit_rate, 256000u);
  // The ring was empty, so stop made no write call at all, not even an empty one.
  EXPECT_TRUE(f.writes.empty());
}

TEST(AacFileOutput, WritesTheShortestQueueThenTheRestAtStop) {
  FakeAudioFileService service;
  Input mic(ramp(5000, 1));
  Input sys(std::vector<float>(3000, 1.0f));
  auto output = AacFileOutput::spawn_mix(service, "rec.m4a", take({&mic, &sys}), 0.5f);
  ASSERT_TRUE(output.has_value());
  // Waits for the first pass so the 3000 paired samples go out in a write of their own before
  // stop. The 2000 extra samples stay within the lag and wait.
  ASSERT_TRUE(eventually([&] { return service.write_calls() >= 1; }));
  ASSERT_TRUE(output->stop().has_value());

  const auto f = service.files().at(0);
  ASSERT_EQ(f.writes.size(), 2u);
  ASSERT_EQ(f.writes[0].size(), 3000u);
  // 3000 samples of stereo audio make 1500 frames.
  EXPECT_EQ(f.write_frames[0], 1500u);
  for (std::size_t i = 0; i < 3000; ++i) {
    // The first input's ramp value i + 1 plus the second input's 1.0, times the gain.
    ASSERT_FLOAT_EQ(f.writes[0][i], 0.5f * (static_cast<float>(i + 1) + 1.0f)) << i;
  }
  // The 2000 samples only the first input had are kept, not dropped, at stop.
  ASSERT_EQ(f.writes[1].size(), 2000u);
  for (std::size_t i = 0; i < 2000; ++i) {
    // At stop the second input counts as silence, so only the first input's ramp from 3001
    // remains, halved.
    ASSERT_FLOAT_EQ(f.writes[1][i], 0.5f * static_cast<float>(3001 + i)) << i;
  }

  const auto& m = *output->metrics();
  // Two batches (3000 + 2000 samples) make 5000 samples and 2500 frames.
  EXPECT_EQ(m.batches_written.load(), 2u);
  EXPECT_EQ(m.samples_written.load(), 5000u);
  EXPECT_EQ(m.frames_written.load(), 2500u);
  std::uint64_t finalized = 0;
  // The finalize latency, summed over its windows, holds exactly one entry: the single
  // finalization at stop.
  for (const auto& w : m.finalize_latency.windows) finalized += w.count.load();
  EXPECT_EQ(finalized, 1u);
}

TEST(AacFileOutput, StopWritesEverythingStillQueued) {
  FakeAudioFileService service;
  // 1001 samples are 500 whole frames and half of one more; stop pads that frame with one 0.0,
  // giving 1002 samples.
  Input mic(ramp(1001, 1));  // odd: the last frame is completed with silence
  auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
  ASSERT_TRUE(output.has_value());
  ASSERT_TRUE(output->stop().has_value());

  auto expected = ramp(1001, 1);
  expected.push_back(0.0f);
  EXPECT_EQ(service.files().at(0).all_samples(), expected);
}

// Audio arriving in real time through several of the writer's long sleeps
// always finds room in a ring of the writer's size, and a stop asked in the
// middle of a sleep still writes everything that came in.
TEST(AacFileOutput, RealTimeAudioThroughLongSleepsNeverOverflowsAndIsAllWritten) {
  FakeAudioFileService service;
  // A ring of the size the output itself uses, so the test measures the real margin between writer
  // sleeps and ring capacity.
  auto [producer, consumer] = create_output_ring(AacFileOutput::kRingSamples);
  auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(consumer));
  ASSERT_TRUE(output.has_value());

  // 960 samples are 480 stereo frames: 10 ms at 48 kHz.
  constexpr std::size_t kBlock = 960;  // 10 ms of master-format audio
  // Longer than the ring holds: a writer sleeping through it would overflow.
  const auto periods = 4 * AacFileOutput::kWritePeriod + AacFileOutput::kWritePeriod / 2;
  // Feeding lasts four and a half write periods, cut into 10 ms blocks. A writer that slept
  // through that whole time would overflow the ring.
  const std::size_t blocks = static_cast<std::size_t>(periods / std::chrono::milliseconds(10));
  auto next = std::chrono::steady_clock::now();
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto block = ramp(kBlock, static_cast<float>(b * kBlock));
    // A short count means the ring was full and audio was lost.
    ASSERT_EQ(producer.push(block), kBlock) << "block " << b;
    next += std::chrono::milliseconds(10);
    // Sleeping to an accumulating deadline keeps a steady 10 ms pace, with no drift from the time
    // each push takes.
    std::this_thread::sleep_until(next);
  }
  // At least one write happened while audio was still arriving, not only at stop.
  EXPECT_GE(service.write_calls(), 1u);
  ASSERT_TRUE(output->stop().has_value());

  const auto written = service.files().at(0).all_samples();
  ASSERT_EQ(written.size(), blocks * kBlock);
  // Block b starts at value b × 960, so written[i] == i shows there was no loss, reordering or
  // duplication anywhere sampled.
  for (std::size_t i = 0; i < written.size(); i += 997) {
    ASSERT_FLOAT_EQ(written[i], static_cast<float>(i)) << i;
  }
}

// A pass that takes long to encode (the writer preempted on a loaded
// machine) finds the audio that came in meanwhile still in the rings. That is
// no gap: no silence goes into the middle of the file, and nothing is cut
// from its end to keep it to the clock.
TEST(AacFileOutput, ASlowPassIsNotTakenForAGap) {
  // The fake makes the write numbered 1 take 900 ms. The test needs more than one write call for
  // that pass to happen, and the check after feeding confirms it did.
  FakeAudioFileService service(script([](FakeScript& s) {
    s.slow_write = 1;
    s.slow_write_time = std::chrono::milliseconds(900);
  }));
  auto [mic, mic_out] = create_output_ring(AacFileOutput::kRingSamples);
  auto [sys, sys_out] = create_output_ring(AacFileOutput::kRingSamples);
  std::vector<OutputConsumer> consumers;
  consumers.push_back(std::move(mic_out));
  consumers.push_back(std::move(sys_out));
  // The output reports gaps through this shared clock; on_gap counts each report, and the count
  // must stay zero.
  auto clock = std::make_shared<RecordingClock>();
  std::atomic<int> gaps{0};
  clock->on_gap = [&gaps](const std::vector<std::size_t>&) { ++gaps; };
  auto output = AacFileOutput::spawn_mix(service, "rec.m4a", std::move(consumers), 0.5f, clock);
  ASSERT_TRUE(output.has_value());

  // Both inputs deliver 10 ms blocks in time, as captures do.
  constexpr std::size_t kBlock = 960;
  // 250 blocks are 2.5 s per input, well past the 900 ms stall.
  constexpr std::size_t kBlocks = 250;
  auto next = std::chrono::steady_clock::now();
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const auto block = ramp(kBlock, static_cast<float>(b * kBlock));
    ASSERT_EQ(mic.push(block), kBlock) << "block " << b;
    // Both inputs carry the same ramp, so at gain 0.5 each mixed sample is 0.5 × (x + x) = x.
    ASSERT_EQ(sys.push(block), kBlock) << "block " << b;
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  ASSERT_GT(service.write_calls(), 1u) << "the slow pass never came";
  clock->pause();
  ASSERT_TRUE(output->stop().has_value());

  EXPECT_EQ(gaps.load(), 0);
  const auto written = service.files().at(0).all_samples();
  // If silence had been inserted or the inputs had slipped apart, some written[i] would differ
  // from i.
  ASSERT_GE(written.size(), kBlocks * kBlock);
  for (std::size_t i = 0; i < kBlocks * kBlock; i += 97) {
    ASSERT_FLOAT_EQ(written[i], static_cast<float>(i)) << i;
  }
}

TEST(AacFileOutput, ASilentSecondInputDoesNotHoldBackTheFirst) {
  FakeAudioFileService service;
  Input mic;
  Input sys;
  auto output = AacFileOutput::spawn_mix(service, "rec.m4a", take({&mic, &sys}), 0.5f);
  ASSERT_TRUE(output.has_value());

  // Up to half a second of lag the writer waits for the late input.
  ASSERT_EQ(mic.producer.push(ramp(40000, 1)), 40000u);
  // Gives the writer time for several passes, which must all find nothing ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(service.write_calls(), 0u);

  // Beyond it, the excess is written with the silent input counted as silence.
  ASSERT_EQ(mic.producer.push(ramp(20000, 40001)), 20000u);
  ASSERT_TRUE(eventually([&] { return service.write_calls() >= 1; }));
  auto f = service.files().at(0);
  ASSERT_EQ(f.writes.size(), 1u);
  ASSERT_EQ(f.writes[0].size(), 12000u);
  for (std::size_t i = 0; i < 12000; ++i) {
    ASSERT_FLOAT_EQ(f.writes[0][i], 0.5f * static_cast<float>(i + 1)) << i;
  }

  // It missed that time: what it says when it speaks again is its newest
  // audio, lined up with the first input's newest samples.
  ASSERT_EQ(sys.producer.push(std::vector<float>(1000, 2.0f)), 1000u);
  ASSERT_TRUE(eventually([&] { return service.write_calls() >= 2; }));
  f = service.files().at(0);
  ASSERT_EQ(f.writes.at(1).size(), 48000u);
  for (std::size_t i = 0; i < 48000; ++i) {
    const float second = i >= 47000 ? 2.0f : 0.0f;
    ASSERT_FLOAT_EQ(f.writes[1][i], 0.5f * (static_cast<float>(12001 + i) + second)) << i;
  }

  ASSERT_TRUE(output->stop().has_value());
  // 12000 + 48000 account for every sample; stop finds both queues empty and adds nothing.
  EXPECT_EQ(service.files().at(0).all_samples().size(), 60000u);
}

TEST(AacFileOutput, SecondStopAnswersAlreadyStopped) {
  FakeAudioFileService service;
  Input mic;
  auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
  ASSERT_TRUE(output.has_value());
  ASSERT_TRUE(output->stop().has_value());
  const auto again = output->stop();
  // The second stop fails with its own text and disposes nothing more.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "aac writer already stopped");
  EXPECT_EQ(service.files().at(0).dispose_calls, 1);
}

TEST(AacFileOutput, ReleasingTheOutputFinishesTheFile) {
  FakeAudioFileService service;
  Input mic(ramp(64, 1));
  {
    auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
    ASSERT_TRUE(output.has_value());
    // Both objects are destroyed at the end of the scope. Only the moved-to one finishes the file,
    // as the single dispose call shows.
    AacFileOutput moved = std::move(*output);  // the moved-from one releases nothing
  }
  const auto f = service.files().at(0);
  // All 64 queued samples were written during release, with no stop call.
  EXPECT_EQ(f.all_samples(), ramp(64, 1));
  EXPECT_EQ(f.dispose_calls, 1);
  EXPECT_TRUE(f.destroyed);
}

TEST(AacFileOutput, RefusesAnEmptyConsumerListBeforeTouchingTheFile) {
  FakeAudioFileService service;
  auto output = AacFileOutput::spawn_mix(service, "rec.m4a", {}, 0.5f);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().message(),
            "aac io error: aac sink requires at least one route consumer");
  // The output checks the list before asking for a URL, so the service never saw a request and
  // made no file.
  EXPECT_EQ(service.url_requests(), 0u);
  EXPECT_TRUE(service.files().empty());
}

TEST(AacFileOutput, CreationFailuresAreReportedWithTheirTexts) {
  struct Case {
    const char* name;
    std::string path;
    FakeScript script;
    std::string text;
  };
  const Case cases[] = {
      {"invalid UTF-8", "rec-\xff.m4a", {}, "aac io error: invalid path"},
      {"truncated sequence", "rec-\xc3", {}, "aac io error: invalid path"},
      {"embedded NUL", std::string("rec\0../x.m4a", 12), {}, "aac io error: invalid path"},
      {"string", "rec.m4a", script([](FakeScript& s) { s.url_failure = mf::UrlFailure::kString; }),
       "aac io error: failed to create CFString"},
      {"url", "rec.m4a", script([](FakeScript& s) { s.url_failure = mf::UrlFailure::kUrl; }),
       "aac io error: failed to create CFURL"},
      {"create", "rec.m4a", script([](FakeScript& s) { s.create_status = -43; }),
       "aac encoder error: ExtAudioFileCreateWithURL: OSStatus -43"},
      {"client format", "rec.m4a",
       script([](FakeScript& s) { s.client_format_status = 1718449215; }),
       "aac encoder error: set client format: OSStatus 1718449215"},
  };
  // Each case uses a fresh service, so files from earlier cases cannot satisfy the checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioFileService service(c.script);
    Input mic;
    auto output = AacFileOutput::spawn(service, c.path, std::move(mic.consumer));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().message(), c.text);
    // Nothing left open: a created file was closed again.
    for (const auto& f : service.files()) EXPECT_TRUE(f.destroyed);
  }
}

TEST(AacFileOutput, ABitRateThatCannotBeSetIsIgnored) {
  // Three scripted failures on the way to setting the bit rate. In each, the output still works:
  // no bit rate is recorded and the four samples are written as given.
  for (const FakeScript& scripted : {script([](FakeScript& s) { s.converter_status = -1; }),
                                     script([](FakeScript& s) { s.no_converter = true; }),
                                     script([](FakeScript& s) { s.bit_rate_status = -2; })}) {
    FakeAudioFileService service(scripted);
    Input mic(ramp(4, 1));
    auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->stop().has_value());
    EXPECT_FALSE(service.files().at(0).bit_rate.has_value());
    EXPECT_EQ(service.files().at(0).all_samples(), ramp(4, 1));
  }
}

TEST(AacFileOutput, WriteAndDisposeFailuresEndTheThreadAndReachStop) {
  struct Case {
    const char* name;
    FakeScript script;
    std::string text;
  };
  for (const Case& c : {Case{"write", script([](FakeScript& s) {
                               s.failing_write = 0;
                               s.write_status = -36;
                             }),
                             "aac encoder error: ExtAudioFileWrite (f32): OSStatus -36"},
                        Case{"dispose", script([](FakeScript& s) { s.dispose_status = -39; }),
                             "aac encoder error: ExtAudioFileDispose: OSStatus -39"}}) {
    SCOPED_TRACE(c.name);
    FakeAudioFileService service(c.script);
    Input mic(ramp(100, 1));
    auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
    ASSERT_TRUE(output.has_value());
    // failing_write = 0 fails the first write. The writer thread then releases the file and ends
    // before stop is called.
    if (c.script.failing_write == 0) {
      // The thread ends on its own; more audio is no longer read.
      ASSERT_TRUE(eventually([&] { return service.files().at(0).destroyed; }));
      // The return value is ignored; the push only shows that later audio makes no difference to
      // the outcome.
      mic.producer.push(ramp(100, 1));
    }
    const auto stopped = output->stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message(), c.text);
    const auto f = service.files().at(0);
    // Released once after the write error, and not again by stop.
    EXPECT_EQ(f.dispose_calls, 1);  // once: by release after a write error
    EXPECT_TRUE(f.destroyed);
    // The error is handed out by the first stop only; later stops report the output as already
    // stopped.
    EXPECT_EQ(output->stop().error().message(), "aac writer already stopped");
  }
}

TEST(AacFileOutput, AWriterThreadThatDiesUnexpectedlyIsReportedAsPanicked) {
  // An exception escaping a write ends the thread, and stop reports it as panicked rather than as
  // an encoder status.
  FakeAudioFileService service(script([](FakeScript& s) { s.throw_on_write = true; }));
  Input mic(ramp(100, 1));
  auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
  ASSERT_TRUE(output.has_value());
  const auto stopped = output->stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message(), "aac writer thread panicked");
  // The file is still released, and disposed once on the way.
  EXPECT_TRUE(service.files().at(0).destroyed);
  EXPECT_EQ(service.files().at(0).dispose_calls, 1);
}

// Runs in a child process whose address space has no room left for a thread
// stack; exits 0 when spawning failed cleanly.
[[noreturn]] void spawn_without_room_for_a_thread() {
  FakeAudioFileService service;
  Input mic;
  long pages = 0;
  // The first field of /proc/self/statm is the process's total size in pages; if it cannot be
  // read, the count stays 0.
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // The limit is the current size plus 2 MiB (2u << 20 bytes), leaving room for small allocations
  // only.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + (2u << 20);
  const rlimit rl{limit, limit};
  // Each failed check exits with its own code (3 to 6), so the exit status shows which check
  // failed; only 0 passes.
  if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(3);
  auto output = AacFileOutput::spawn(service, "rec.m4a", std::move(mic.consumer));
  if (output.has_value()) std::_Exit(4);
  if (output.error().message() != "aac io error: failed to start writer thread") std::_Exit(5);
  const auto files = service.files();
  // The file created before the thread failed must be disposed once and destroyed.
  const bool released = files.size() == 1 && files[0].destroyed && files[0].dispose_calls == 1;
  std::_Exit(released ? 0 : 6);
}

TEST(AacFileOutput, FailingToStartTheThreadReleasesEverything) {
  // A fresh process: stacks of threads that already ended would be reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(spawn_without_room_for_a_thread(), ::testing::ExitedWithCode(0), "");
}

TEST(ExtAudioFileWriter, WritesWholeFramesAndAnswersTheirCount) {
  FakeAudioFileService service;
  auto writer = ExtAudioFileWriter::create(service, "w.m4a", 48000, 2, true, 2);
  ASSERT_TRUE(writer.has_value());
  const auto samples = ramp(5, 1);
  // One sample is less than a stereo frame, so the call writes nothing and answers 0; the service
  // records only the later write.
  EXPECT_EQ(writer->write_f32(samples.data(), 1, 2), 0u);  // less than one frame
  // Five samples give two whole frames; the fifth sample is not written.
  EXPECT_EQ(writer->write_f32(samples.data(), 5, 2), 2u);
  ASSERT_TRUE(writer->dispose().has_value());
  const auto f = service.files().at(0);
  EXPECT_EQ(f.write_frames, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(f.writes[0], ramp(4, 1));
  EXPECT_EQ(f.dispose_calls, 1);
}

TEST(ExtAudioFileWriter, IntegerClientsAndPresets) {
  struct Case {
    std::uint16_t channels;
    std::uint8_t preset;
    std::uint32_t file_channels;
    std::uint32_t bit_rate;
  };
  // A channel count of 0 is written as 1 channel. Presets 0 and 1 give 64000 and preset 2 gives
  // 128000 in these cases.
  for (const Case& c : {Case{2, 0, 2, 64000}, Case{1, 1, 1, 64000}, Case{0, 2, 1, 128000}}) {
    FakeAudioFileService service;
    auto writer = ExtAudioFileWriter::create(service, "w.m4a", 48000, c.channels, false, c.preset);
    ASSERT_TRUE(writer.has_value());
    const std::vector<std::int16_t> ints{1, -2, 3, -4};
    // Four 16-bit samples make 4 / channels frames, with 0 channels counted as 1: 2 frames for
    // stereo, 4 for mono.
    EXPECT_EQ(writer->write_i16(ints.data(), ints.size(), c.channels),
              4u / std::max<std::uint16_t>(c.channels, 1));
    writer->dispose();
    const auto f = service.files().at(0);
    EXPECT_EQ(f.format.channels_per_frame, c.file_channels);
    EXPECT_EQ(f.client_format->format_flags, 12u);
    EXPECT_EQ(f.client_format->bits_per_channel, 16u);
    EXPECT_EQ(f.client_format->bytes_per_frame, 2 * c.file_channels);
    EXPECT_EQ(f.bit_rate, c.bit_rate);
    // The fake records the written integers as floats, so the values are compared unchanged.
    EXPECT_EQ(f.writes.at(0), (std::vector<float>{1, -2, 3, -4}));
  }

  FakeAudioFileService failing(script([](FakeScript& s) {
    s.failing_write = 0;
    s.write_status = -34;
  }));
  auto writer = ExtAudioFileWriter::create(failing, "w.m4a", 48000, 2, false, 2);
  const std::vector<std::int16_t> ints{1, 2};
  // The error text names the 16-bit write path, unlike the float path's f32.
  EXPECT_EQ(writer->write_i16(ints.data(), 2, 2).error().message(),
            "aac encoder error: ExtAudioFileWrite (i16): OSStatus -34");
}

TEST(ExtAudioFileWriter, ReleasingAWriterDisposesItOnce) {
  FakeAudioFileService service(script([](FakeScript& s) { s.dispose_status = -1; }));
  {
    auto writer = ExtAudioFileWriter::create(service, "w.m4a", 48000, 2, true, 2);
    ASSERT_TRUE(writer.has_value());
  }
  // Releasing a writer disposes it once, even when that dispose fails.
  EXPECT_EQ(service.files().at(0).dispose_calls, 1);

  auto writer = ExtAudioFileWriter::create(service, "x.m4a", 48000, 2, true, 2);
  // An explicit dispose reports the scripted failure.
  EXPECT_EQ(writer->dispose().error().message(),
            "aac encoder error: ExtAudioFileDispose: OSStatus -1");
  writer = ExtAudioFileWriter::create(service, "y.m4a", 48000, 2, true, 2);
  // Assigning a new writer releases the old one, which was already disposed and is not disposed
  // again.
  EXPECT_EQ(service.files().at(1).dispose_calls, 1);  // not disposed a second time
}

TEST(AacOutputError, Texts) {
  using K = AacOutputError::Kind;
  EXPECT_EQ((AacOutputError{K::Unsupported, {}}.message()),
            "AAC output is only supported on macOS");
  EXPECT_EQ((AacOutputError{K::ThreadPanicked, {}}.message()), "aac writer thread panicked");
  // The encoder helper builds its text from the call name and the status number.
  EXPECT_EQ(AacOutputError::encoder("ExtAudioFileDispose", -50).message(),
            "aac encoder error: ExtAudioFileDispose: OSStatus -50");
}

}  // namespace
}  // namespace norvane::engine
