// The capture callbacks' bodies in steady state: no allocation and no mutex.
// This program replaces the global allocation functions and the mutex lock to
// count what happens while a callback runs.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/src/sources/microphone.h"
#include "core_engine/src/sources/system_audio.h"
#include "core_engine/tests/sources/pipeline_probe.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/capture/testing/fake_capture_system.h"

namespace {

// Plain atomics rather than thread-locals, so allocations and locks made on any thread during a
// counted body are counted.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};

// Zero-size requests become one byte. Over-aligned requests go to aligned_alloc with the size
// rounded up to a multiple of the alignment: 40 bytes at 64 gives (40 + 63) / 64 * 64 = 64. A null
// result throws, so each operator new here either returns memory or throws.
void* counted_alloc(std::size_t size, std::size_t alignment) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  const std::size_t n = size == 0 ? 1 : size;
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                : std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size, 0); }
void* operator new[](std::size_t size) { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return counted_alloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return counted_alloc(size, static_cast<std::size_t>(a));
}
// Frees go straight to free and are not counted. Only allocations and lock calls are measured in
// this program.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using MutexLock = int (*)(pthread_mutex_t*);
// RTLD_NEXT finds the pthread_mutex_lock that follows this program's own definition. The
// function-local static means the lookup is done only once.
MutexLock real_mutex_lock() {
  static const auto real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return real;
}
// Forces that lookup during static initialization, so neither the lookup nor the static's
// first-use guard runs inside a counted body.
const MutexLock g_resolved_early = real_mutex_lock();

// Replaces the library's definition for callers in this process. It counts each call while
// counting is on, then locks through the real function. The self-check below confirms that
// std::mutex reaches it.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (g_counting.load(std::memory_order_relaxed)) g_locks.fetch_add(1);
  return real_mutex_lock()(mutex);
}

namespace norvane::engine {
namespace {

namespace audio = platform::audio;
namespace capture = platform::capture;

struct Counts {
  long allocations;
  long locks;
};

// Resets both counters, counts only while the body runs, and returns both totals.
template <class F>
Counts count_during(F&& body) {
  g_allocations = 0;
  g_locks = 0;
  g_counting = true;
  body();
  g_counting = false;
  return {g_allocations.load(), g_locks.load()};
}

// Proves both hooks are live: a lock_guard and a 16-float vector must each register at least once.
TEST(RealtimeCounters, SeeAllocationsAndLocks) {
  std::mutex mutex;
  const Counts counts = count_during([&] {
    std::lock_guard guard(mutex);
    std::vector<float> v(16);
    (void)v;
  });
  EXPECT_GE(counts.allocations, 1);
  EXPECT_GE(counts.locks, 1);
}

struct MicCase {
  const char* label;
  audio::StreamFormat delivered;
};

// Covers interleaved mono and stereo, a rate that needs resampling, and per-channel stereo, each
// with a fresh fake and a fresh pipeline.
TEST(MicrophoneCallback, SteadyCaptureNeitherAllocatesNorLocks) {
  const MicCase cases[] = {
      {"48 kHz mono", {48000, 1, audio::SampleFormat::F32, true, true}},
      {"48 kHz stereo", {48000, 2, audio::SampleFormat::F32, true, true}},
      {"44.1 kHz mono, resampled", {44100, 1, audio::SampleFormat::F32, true, true}},
      {"per-channel stereo", {48000, 2, audio::SampleFormat::F32, false, true}},
  };
  for (const auto& c : cases) {
    audio::testing::FakeAudioSystem system;
    system.script().default_device = 1;
    system.script().delivered = c.delivered;
    system.script().allow_multichannel_per_channel = true;
    // Room for 65536 samples. The 220 cycles of up to 1024 samples overrun it, but the probe stops
    // at its reserved capacity, so it never grows inside a counted cycle.
    auto probed = testing::make_probed_pipeline(1 << 16);
    auto source = MicrophoneSource::create(probed.take(), {std::nullopt, true}, system);
    ASSERT_TRUE(source.has_value()) << c.label << ": " << source.error().message();
    ASSERT_TRUE(source->start().has_value());
    auto* unit = system.unit();
    // Twenty uncounted cycles first bring the buffers and the resampler to a steady state.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(unit->cycle(512), 0) << c.label;
    const std::size_t blocks_before = probed.probe->block_sizes().size();

    const Counts counts = count_during([&] {
      for (int i = 0; i < 200; ++i) (void)unit->cycle(512);
    });
    EXPECT_EQ(counts.allocations, 0) << c.label;
    EXPECT_EQ(counts.locks, 0) << c.label;
    // Each counted cycle must still hand exactly one block to the pipeline, empty ones included,
    // so the counted path really ran.
    EXPECT_EQ(probed.probe->block_sizes().size(), blocks_before + 200) << c.label;
  }
}

TEST(AudioOutputHandler, SteadyDeliveryNeitherAllocatesNorLocks) {
  std::vector<float> stereo(960, 0.25f);
  std::vector<float> mono(480, 0.5f);
  std::vector<float> left(480, 0.1f);
  std::vector<float> right(480, 0.2f);
  auto bytes = [](const std::vector<float>& v) {
    return static_cast<std::uint32_t>(v.size() * sizeof(float));
  };
  // Three delivery shapes: interleaved stereo, mono, and two one-channel buffers.
  const capture::testing::FakeSampleBuffer deliveries[] = {
      capture::testing::FakeSampleBuffer({{2, stereo.data(), bytes(stereo)}}),
      capture::testing::FakeSampleBuffer({{1, mono.data(), bytes(mono)}}),
      capture::testing::FakeSampleBuffer(
          {{1, left.data(), bytes(left)}, {1, right.data(), bytes(right)}}),
  };
  capture::testing::FakeCaptureSystem system;
  system.script().displays = {{1, 1920, 1080}};
  auto probed = testing::make_probed_pipeline(1 << 16);
  auto source = SystemAudioSource::create(probed.take(), std::nullopt, system);
  ASSERT_TRUE(source.has_value());
  auto* stream = system.stream();
  // One uncounted round of every shape, so the source has seen each layout before counting begins.
  for (const auto& buffer : deliveries) stream->deliver(buffer, capture::OutputType::Audio);

  const Counts counts = count_during([&] {
    for (int i = 0; i < 100; ++i) {
      for (const auto& buffer : deliveries) stream->deliver(buffer, capture::OutputType::Audio);
    }
  });
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.locks, 0);
  // Three warm-up blocks plus 100 counted rounds of three.
  EXPECT_EQ(probed.probe->block_sizes().size(), 3u + 300u);
}

// A recording's capture hands over 100 ms at a time: even the first such
// delivery finds its room made when the source was created.
TEST(AudioOutputHandler, AFirstLongDeliveryNeitherAllocatesNorLocks) {
  // 9600 floats read as two interleaved channels make 4800 frames in one buffer.
  std::vector<float> stereo(9600, 0.25f);
  const capture::testing::FakeSampleBuffer delivery(
      {{2, stereo.data(), static_cast<std::uint32_t>(stereo.size() * sizeof(float))}});
  capture::testing::FakeCaptureSystem system;
  system.script().displays = {{1, 1920, 1080}};
  auto probed = testing::make_probed_pipeline(1 << 16);
  // No warm-up delivery runs in this test. The interval passed to create is the only preparation
  // before the counted delivery.
  auto source =
      SystemAudioSource::create(probed.take(), std::nullopt, system, kRecordingDeliveryInterval);
  ASSERT_TRUE(source.has_value());
  auto* stream = system.stream();

  const Counts counts =
      count_during([&] { stream->deliver(delivery, capture::OutputType::Audio); });
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.locks, 0);
  EXPECT_EQ(probed.probe->block_sizes().size(), 1u);
}

}  // namespace
}  // namespace norvane::engine
