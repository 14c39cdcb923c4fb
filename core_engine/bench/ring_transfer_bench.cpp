// Bulk transfer through one output ring (65536 samples) between a writer and a
// reader thread, in 1024-float blocks. Goal: at least 1 G floats/s.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core_engine/src/engine/output_ring.h"

namespace norvane::engine {
namespace {

void BM_RingTransfer1024(benchmark::State& state) {
  constexpr std::size_t kBlock = 1024;
  constexpr std::size_t kPerIteration = 1 << 24;  // floats moved per iteration
  std::size_t mismatches = 0;
  for (auto _ : state) {
    auto [producer, consumer] = create_output_ring(65536);
    std::thread writer([&producer] {
      std::vector<float> block(kBlock);
      for (std::size_t sent = 0; sent < kPerIteration;) {
        for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<float>((sent + i) & 0xffff);
        std::size_t done = 0;
        while (done < kBlock) done += producer.push(std::span(block).subspan(done));
        sent += kBlock;
      }
    });
    std::vector<float> block(kBlock);
    std::size_t received = 0;
    while (received < kPerIteration) {
      const std::size_t n = consumer.pop(block);
      // Spot check so the copy cannot be optimised away.
      if (n > 0 && block[0] != static_cast<float>(received & 0xffff)) ++mismatches;
      received += n;
    }
    writer.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPerIteration));
  state.counters["mismatches"] = static_cast<double>(mismatches);
}

BENCHMARK(BM_RingTransfer1024)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace norvane::engine

BENCHMARK_MAIN();
