// Bulk transfer through one output ring (65536 samples) between a writer and a
// reader thread, in 1024-float blocks. Goal: at least 1 G floats/s.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core_engine/src/engine/output_ring.h"

namespace norvane::engine {
namespace {

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Besides the wall-clock rate, floats_per_busiest_cpu_s divides by the CPU
// time of the busier thread: what the pair moves when each has a core of its
// own, which a shared, loaded machine does not give.
void BM_RingTransfer1024(benchmark::State& state) {
  constexpr std::size_t kBlock = 1024;
  constexpr std::size_t kPerIteration = 1 << 24;  // floats moved per iteration
  std::size_t mismatches = 0;
  double busiest_cpu = 0.0;
  for (auto _ : state) {
    auto [producer, consumer] = create_output_ring(65536);
    double writer_cpu = 0.0;
    std::thread writer([&producer, &writer_cpu] {
      const double t0 = thread_seconds();
      std::vector<float> block(kBlock);
      for (std::size_t sent = 0; sent < kPerIteration;) {
        for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<float>((sent + i) & 0xffff);
        std::size_t done = 0;
        while (done < kBlock) {
          const std::size_t n = producer.push(std::span(block).subspan(done));
          if (n == 0) std::this_thread::yield();  // let the reader run on a busy machine
          done += n;
        }
        sent += kBlock;
      }
      writer_cpu = thread_seconds() - t0;
    });
    const double t0 = thread_seconds();
    std::vector<float> block(kBlock);
    std::size_t received = 0;
    while (received < kPerIteration) {
      const std::size_t n = consumer.pop(block);
      if (n == 0) std::this_thread::yield();
      // Spot check so the copy cannot be optimised away.
      if (n > 0 && block[0] != static_cast<float>(received & 0xffff)) ++mismatches;
      received += n;
    }
    const double reader_cpu = thread_seconds() - t0;
    writer.join();
    busiest_cpu += std::max(reader_cpu, writer_cpu);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPerIteration));
  state.counters["mismatches"] = static_cast<double>(mismatches);
  state.counters["floats_per_busiest_cpu_s"] =
      static_cast<double>(state.iterations() * kPerIteration) / busiest_cpu;
}

// The same traffic on one thread, alternating writes and reads: the ring's own
// cost without any scheduling or cache-line transfer.
void BM_RingPushPop1024OneThread(benchmark::State& state) {
  auto [producer, consumer] = create_output_ring(65536);
  std::vector<float> in(1024, 0.5f), out(1024);
  for (auto _ : state) {
    for (int i = 0; i < 32; ++i) producer.push(in);
    for (int i = 0; i < 32; ++i) consumer.pop(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 32 * 1024);
}

BENCHMARK(BM_RingTransfer1024)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RingPushPop1024OneThread)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norvane::engine

BENCHMARK_MAIN();
