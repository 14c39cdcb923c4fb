// Live stream latency and cost: 10 ms blocks written into real pipelines at
// the capture pace, mixed by stream_mix_loop on its own thread.
//   latency: from a block's write into its pipeline to the emission of the
//            chunk that carries its last sample (p50, p99, max, in ms);
//   cpu_ms_per_min: CPU time of the mixing thread per minute of streaming.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/src/engine/engine.h"
#include "src/streamer/stream_mixer.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::engine::AudioEngineController;
using norvane::engine::OutputConsumer;
using norvane::engine::RealTimePipeline;

constexpr std::size_t kBlock = 960;  // 10 ms of 48 kHz stereo

// Samples carried by one Base64 payload of floats.
std::size_t payload_samples(const std::string& text) {
  std::size_t bytes = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --bytes;
  if (text.size() > 1 && text[text.size() - 2] == '=') --bytes;
  return bytes / 4;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

// state.range(0): inputs (1 microphone only, 2 with system audio);
// state.range(1): seconds of streaming.
void BM_LiveStream(benchmark::State& state) {
  const auto inputs = static_cast<std::size_t>(state.range(0));
  const auto seconds = static_cast<int>(state.range(1));
  for (auto _ : state) {
    AudioEngineController controller(32, 32, 65536);
    std::vector<RealTimePipeline> pipelines;
    std::vector<OutputConsumer> consumers;
    for (std::size_t i = 0; i < inputs; ++i) {
      const std::string name = "in" + std::to_string(i);
      auto pipeline = controller.create_stream(
          name, i == 0 ? norvane::engine::kMicrophoneSource : norvane::engine::kSystemAudioSource,
          8, 4);
      (void)controller.route(name, name);
      pipelines.push_back(std::move(*pipeline));
      consumers.push_back(std::move(*controller.take_output_consumer(name)));
    }

    std::mutex mutex;
    std::vector<Clock::time_point> emitted_at;
    std::vector<std::size_t> emitted_end;  // cumulative stereo samples mixed
    std::size_t mixed = 0;
    double cpu_ms = 0.0;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread mixer([&, consumers = std::move(consumers)]() mutable {
      norvane::host::stream_mix_loop(std::move(consumers), stop, inputs == 1 ? 1.0f : 0.5f,
                                     [&](norvane::host::AudioChunkPayload payload) {
                                       const auto now = Clock::now();
                                       // Blocks are whole groups of three mono frames, so nothing
                                       // is dropped.
                                       mixed += payload_samples(payload.data) * 6;
                                       std::lock_guard lock(mutex);
                                       emitted_at.push_back(now);
                                       emitted_end.push_back(mixed);
                                     });
      cpu_ms = thread_cpu_ms();
    });

    const std::vector<float> block(kBlock, 0.25f);
    std::vector<Clock::time_point> written_at;
    const int blocks = seconds * 100;
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * b));
      for (auto& pipeline : pipelines) pipeline.process_callback(block);
      written_at.push_back(Clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    stop->store(true);
    mixer.join();

    std::vector<double> latencies;
    std::size_t chunk = 0;
    for (std::size_t b = 0; b < written_at.size(); ++b) {
      const std::size_t end = (b + 1) * kBlock;
      while (chunk < emitted_end.size() && emitted_end[chunk] < end) ++chunk;
      if (chunk == emitted_end.size()) break;
      latencies.push_back(
          std::chrono::duration<double, std::milli>(emitted_at[chunk] - written_at[b]).count());
    }
    state.counters["chunks"] = static_cast<double>(emitted_at.size());
    state.counters["blocks_delivered"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["cpu_ms_per_min"] = cpu_ms / (seconds / 60.0);
  }
}
BENCHMARK(BM_LiveStream)
    ->ArgsProduct({{1, 2}, {20}})
    ->ArgNames({"inputs", "seconds"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The mixing step alone: one 40 ms chunk from two queued inputs, encoded.
void BM_MixAndEncodeChunk(benchmark::State& state) {
  norvane::host::StreamMixer mixer(2, 0.5f);
  const std::vector<float> block(3840, 0.25f);
  for (auto _ : state) {
    mixer.push(0, block);
    mixer.push(1, block);
    auto chunk = mixer.next_chunk();
    auto text = norvane::host::encode_chunk(chunk);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_MixAndEncodeChunk);

}  // namespace

BENCHMARK_MAIN();
