// Real-time code must not allocate (or free) once in steady state: this
// program replaces the global allocation functions to count calls made on the
// test thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "core_engine/src/converter/converter.h"
#include "core_engine/src/engine/engine.h"
#include "core_engine/src/engine/pipeline.h"

namespace {

// Thread-local, so allocations made by other threads while a counted body runs stay out of the
// count.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// Every operator new below lands here. A zero-byte request becomes one byte, so it is served like
// any other size. Over-aligned requests go to aligned_alloc with the size rounded up to a multiple
// of the alignment: 100 bytes at 64-byte alignment becomes (100 + 63) / 64 * 64 = 128.
void* counted_alloc(std::size_t size, std::size_t alignment = 0) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  return p;
}

// Counts allocations and frees made by `f` on this thread.
template <class F>
std::size_t allocations_in(F&& f) {
  // The count is reset before the flag goes up and the flag is lowered before returning, so only
  // the body is measured. Frees are counted too, so the result is allocations plus frees.
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
}

// A null pointer is not counted, because deleting null releases nothing.
void counted_free(void* p) {
  if (counting && p) ++allocations;
  std::free(p);
}

}  // namespace

// The replacements pair malloc with free; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  // The throwing forms turn a null from counted_alloc into bad_alloc. The nothrow forms below
  // return that null unchanged.
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_alloc(size);
}
void* operator new(std::size_t size, std::align_val_t al) {
  if (void* p = counted_alloc(size, static_cast<std::size_t>(al))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return operator new(size, al); }
// Every delete form ends in free and ignores size and alignment, which fits blocks from both
// malloc and aligned_alloc.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace norvane::engine {
namespace {

// A minimal processor whose process only updates a float, so any allocation counted during a
// callback comes from the pipeline. Its name string is built before counting starts.
class Meter final : public AudioProcessor {
 public:
  explicit Meter(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void process(std::span<const float> block) override {
    for (const float s : block) peak_ = std::max(peak_, s);
  }

 private:
  std::string name_;
  float peak_ = 0.0f;
};

// Proves the replacements are in effect: a vector of 100 floats allocates and frees. Without this
// check, a zero count in the other tests would prove nothing.
TEST(NoAllocation, CounterSeesAllocations) {
  EXPECT_GE(allocations_in([] { std::vector<float> v(100); }), 1u);
}

TEST(NoAllocation, ProcessCallbackInSteadyState) {
  auto [commands, command_rx] = create_bounded_queue<PipelineCommand>(32);
  auto [retire, retire_rx] = create_bounded_queue<RetiredProcessor>(32);
  auto metrics = std::make_shared<NodeMetrics>();
  RealTimePipeline pipeline(std::move(command_rx), std::move(retire), metrics, kMasterFormat, 8, 4);
  auto [aac, aac_reader] = create_output_ring(65536);
  auto [live, live_reader] = create_output_ring(4096);  // small: fills and drops
  ASSERT_TRUE(commands.try_send(
      AddProcessor{std::make_unique<Meter>("peak"), std::make_shared<NodeMetrics>()}));
  ASSERT_TRUE(commands.try_send(
      AddProcessor{std::make_unique<Meter>("meter"), std::make_shared<NodeMetrics>()}));
  ASSERT_TRUE(commands.try_send(AddOutput{"aac_mic", std::move(aac)}));
  ASSERT_TRUE(commands.try_send(AddOutput{"live_mic", std::move(live)}));

  std::vector<float> block(960);
  std::iota(block.begin(), block.end(), 0.0f);
  // Sized once, before any counting, as the destination for draining the larger ring.
  std::vector<float> sink(65536);
  pipeline.process_callback(block);  // applies the commands

  // Counting starts only after that first callback, so installing the meters and outputs is not
  // measured. Only the 2000 steady-state callbacks of 960 samples are counted.
  std::size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    total += allocations_in([&] { pipeline.process_callback(block); });
    if (i % 3 == 0) aac_reader.pop(sink);  // the live reader never reads
    // Once, midway, an empty block also goes through a counted callback.
    if (i == 1000) total += allocations_in([&] { pipeline.process_callback({}); });
  }
  EXPECT_EQ(total, 0u);
  EXPECT_GT(metrics->dropped_samples.load(), 0u);  // the full-ring path ran too
}

// Same check for a pipeline built by the controller with two routes. Both consumers are drained on
// every pass, and the first callback runs before counting.
TEST(NoAllocation, ControllerMadePipelineWithTwoRoutes) {
  AudioEngineController engine(32, 32, 65536);
  auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(engine.route("mic", "aac_mic"));
  ASSERT_TRUE(engine.route("mic", "live_mic"));
  auto a = engine.take_output_consumer("aac_mic");
  auto b = engine.take_output_consumer("live_mic");
  std::vector<float> block(960, 0.25f), sink(65536);
  mic->process_callback(block);
  std::size_t total = 0;
  for (int i = 0; i < 500; ++i) {
    total += allocations_in([&] { mic->process_callback(block); });
    a->pop(sink);
    b->pop(sink);
  }
  EXPECT_EQ(total, 0u);
}

TEST(NoAllocation, ConvertAfterWarmUp) {
  const struct {
    AudioFormat in;
    std::size_t frames;
  } cases[] = {
      {{44100, 1, SampleType::F32}, 512}, {{44100, 2, SampleType::F32}, 441},
      {{48000, 1, SampleType::F32}, 480}, {{48000, 2, SampleType::F32}, 960},
      {{16000, 1, SampleType::F32}, 160}, {{96000, 2, SampleType::F32}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.sample_rate << " Hz x" << c.in.channels);
    auto converter = MasterFormatConverter::create(c.in, kMasterFormat);
    ASSERT_TRUE(converter);
    std::vector<float> block(c.frames * c.in.channels, 0.1f), out;
    // Fifty uncounted conversions let out and the converter's internal state reach their working
    // sizes before the 500 counted ones.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(converter->convert(block, out));
    std::size_t total = 0;
    bool ok = true;
    for (int i = 0; i < 500; ++i) {
      // Once a conversion fails, ok stays false and the short-circuit skips any further convert
      // calls.
      total += allocations_in([&] { ok = ok && converter->convert(block, out).has_value(); });
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(total, 0u);
  }
}

TEST(NoAllocation, ConvertF32ToI16WithARoomyOutput) {
  std::vector<float> samples(2048, 0.5f);
  std::vector<std::int16_t> out;
  // This first, uncounted call sizes out for 2048 samples. The counted second call has the same
  // input, so it needs no more room.
  convert_f32_to_i16(samples, out);
  EXPECT_EQ(allocations_in([&] { convert_f32_to_i16(samples, out); }), 0u);
}

}  // namespace
}  // namespace norvane::engine
