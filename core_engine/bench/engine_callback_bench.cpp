// process_callback with a 960-sample block (10 ms of master-format audio) and
// two outputs, as a microphone stream routed to the AAC writer and the live
// streamer. Goal: at most 1 µs median.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <numeric>
#include <vector>

#include "core_engine/src/engine/engine.h"

namespace norvane::engine {
namespace {

class Meter final : public AudioProcessor {
 public:
  std::string_view name() const override { return "meter"; }
  void process(std::span<const float> block) override {
    for (const float s : block) peak_ = std::max(peak_, s);
    benchmark::DoNotOptimize(peak_);
  }

 private:
  float peak_ = 0.0f;
};

// Each iteration times a batch of callbacks and reports the time per callback;
// the rings are drained between batches, outside the timing, as reader
// threads would. The time is the thread's CPU time, so that preemption on a
// shared machine does not count.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void run(benchmark::State& state, std::size_t processors) {
  constexpr int kBatch = 32;
  auto [commands, command_rx] = create_bounded_queue<PipelineCommand>(32);
  auto [retire, retire_rx] = create_bounded_queue<RetiredProcessor>(32);
  RealTimePipeline pipeline(std::move(command_rx), std::move(retire),
                            std::make_shared<NodeMetrics>(), kMasterFormat, 8, 4);
  auto [p1, aac] = create_output_ring(65536);
  auto [p2, live] = create_output_ring(65536);
  (void)commands.try_send(AddOutput{"aac_mic", std::move(p1)});
  (void)commands.try_send(AddOutput{"live_mic", std::move(p2)});
  for (std::size_t i = 0; i < processors; ++i) {
    (void)commands.try_send(
        AddProcessor{std::make_unique<Meter>(), std::make_shared<NodeMetrics>()});
  }
  std::vector<float> block(960);
  std::iota(block.begin(), block.end(), 0.0f);
  std::vector<float> sink(65536);
  pipeline.process_callback(block);

  for (auto _ : state) {
    aac.pop(sink);
    live.pop(sink);
    const double t0 = thread_seconds();
    for (int i = 0; i < kBatch; ++i) pipeline.process_callback(block);
    state.SetIterationTime((thread_seconds() - t0) / kBatch);
  }
}

void BM_ProcessCallback960TwoOutputs(benchmark::State& state) { run(state, 0); }
void BM_ProcessCallback960TwoOutputsOneProcessor(benchmark::State& state) { run(state, 1); }

// Reference: the callback reads the clock twice (four times with a processor).
void BM_SteadyClockNow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}

BENCHMARK(BM_SteadyClockNow);
BENCHMARK(BM_ProcessCallback960TwoOutputs)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessCallback960TwoOutputsOneProcessor)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace norvane::engine

BENCHMARK_MAIN();
