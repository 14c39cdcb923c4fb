// 44.1 -> 48 kHz stereo in 1024-frame chunks, reported as multiples of real
// time on one core (x_realtime), side by side with libsoxr's HQ preset. Goal:
// at least 1500x in a release build. Before the timings the program prints the
// SNR of both converters for sines at 1, 5, 10 and 16 kHz.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core_engine/src/converter/converter.h"
#include "core_engine/src/converter/sinc_resampler.h"

namespace norvane::engine {
namespace {

constexpr double kIn = 44100.0;
constexpr double kOut = 48000.0;
// Frames per call, both for every converter here and for the SNR feed.
constexpr std::size_t kChunk = 1024;

std::vector<std::vector<float>> noise_planes(std::size_t frames) {
  std::vector<std::vector<float>> planes(2, std::vector<float>(frames));
  std::uint32_t x = 1;
  for (auto& p : planes) {
    for (float& v : p) {
      // A linear congruential step whose state runs on across both planes, so left and right
      // differ. x >> 8 keeps 24 bits, so the division gives [0, 1) and the subtraction gives
      // [-0.5, 0.5).
      x = x * 1664525u + 1013904223u;
      v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
  }
  return planes;
}

void report_realtime(benchmark::State& state) {
  // Audio seconds consumed, divided by elapsed time through kIsRate. For example, 100000 calls in
  // one second are 100000 × 1024 / 44100 ≈ 2322 s, reported as 2322x.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kChunk / kIn, benchmark::Counter::kIsRate);
}

void BM_SincResampler(benchmark::State& state) {
  auto resampler = SincResampler::create(kOut / kIn, 2);
  auto in = noise_planes(kChunk);
  // Output planes are sized to output_frames_max, the resampler's own limit for one call.
  std::vector<std::vector<float>> out(2, std::vector<float>(resampler->output_frames_max()));
  for (auto _ : state) {
    auto produced = resampler->process(in, out);
    benchmark::DoNotOptimize(produced);
    benchmark::DoNotOptimize(out[0].data());
  }
  report_realtime(state);
}

// The whole conversion as the microphone source runs it: interleaved stereo
// in, interleaved master format out.
void BM_MasterFormatConverter(benchmark::State& state) {
  // This covers the interleaving and pending-frame work that BM_SincResampler leaves out.
  auto converter = MasterFormatConverter::create({44100, 2, SampleType::F32}, kMasterFormat);
  const auto planes = noise_planes(kChunk);
  std::vector<float> block(2 * kChunk), out;
  for (std::size_t f = 0; f < kChunk; ++f) {
    block[2 * f] = planes[0][f];
    block[2 * f + 1] = planes[1][f];
  }
  for (auto _ : state) {
    auto ok = converter->convert(block, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  report_realtime(state);
}

soxr_t make_soxr() {
  soxr_error_t error = nullptr;
  // Split float32 on both sides, matching the two separate planes passed below.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t s = soxr_create(kIn, kOut, 2, &error, &io, &quality, nullptr);
  // The error is only reported; the handle is returned either way.
  if (error) std::fprintf(stderr, "soxr_create: %s\n", error);
  return s;
}

void BM_SoxrHQ(benchmark::State& state) {
  soxr_t soxr = make_soxr();
  auto in = noise_planes(kChunk);
  // Each plane has 2048 frames of room, above the roughly 1115 frames that 1024 input frames
  // produce at 48000/44100.
  std::vector<std::vector<float>> out(2, std::vector<float>(2 * kChunk));
  const float* in_ptrs[2] = {in[0].data(), in[1].data()};
  float* out_ptrs[2] = {out[0].data(), out[1].data()};
  for (auto _ : state) {
    std::size_t done_in = 0, done_out = 0;
    soxr_process(soxr, in_ptrs, kChunk, &done_in, out_ptrs, 2 * kChunk, &done_out);
    benchmark::DoNotOptimize(done_out);
  }
  soxr_delete(soxr);
  report_realtime(state);
}

BENCHMARK(BM_SincResampler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MasterFormatConverter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoxrHQ)->Unit(benchmark::kMicrosecond);

// Residual after a least-squares sine fit at the known frequency, in dB.
double snr_db(const std::vector<float>& x, std::size_t from, std::size_t count, double freq) {
  // Fits a·sin + b·cos by least squares: these sums form the 2×2 normal equations, which the lines
  // below solve by Cramer's rule. Fitting both terms absorbs any phase shift, so a converter's
  // delay does not count as noise.
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    // The phase advances per output sample because the signal being measured is at 48 kHz.
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / kOut;
    const double s = std::sin(ph), c = std::cos(ph);
    ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / kOut;
    const double fit = a * std::sin(ph) + b * std::cos(ph);
    signal += fit * fit;
    noise += (x[i] - fit) * (x[i] - fit);
  }
  // The result is the energy of the fit over the energy of the residual; a residual 1000 times
  // smaller in amplitude gives 60 dB.
  return 10.0 * std::log10(signal / noise);
}

void print_snr() {
  // Two seconds at 44.1 kHz: 88200 mono frames.
  constexpr std::size_t kFrames = 44100 * 2;
  std::printf("SNR of a 0.5-amplitude sine, 44.1 -> 48 kHz (dB):\n");
  std::printf("%10s %12s %12s\n", "frequency", "sinc", "soxr HQ");
  for (const double freq : {1000.0, 5000.0, 10000.0, 16000.0}) {
    std::vector<float> tone(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
      tone[i] = static_cast<float>(
          0.5 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / kIn));
    }
    // Mono to mono, so only the resampler runs; feeding 1024-frame chunks mirrors the benchmarks.
    auto converter =
        MasterFormatConverter::create({44100, 1, SampleType::F32}, {48000, 1, SampleType::F32});
    std::vector<float> ours, out;
    for (std::size_t at = 0; at < kFrames; at += kChunk) {
      const auto n = std::min(kChunk, kFrames - at);
      // A failed conversion ends the table without a message.
      if (!converter->convert(std::span(tone).subspan(at, n), out)) return;
      ours.insert(ours.end(), out.begin(), out.end());
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // Twice the input length is enough room for the 48/44.1 growth; the resize below trims to what
    // soxr wrote.
    std::vector<float> theirs(kFrames * 2);
    std::size_t done_out = 0;
    soxr_oneshot(kIn, kOut, 1, tone.data(), kFrames, nullptr, theirs.data(), theirs.size(),
                 &done_out, &io, &quality, nullptr);
    theirs.resize(done_out);
    // One second at 48 kHz, starting 1000 samples in, for both outputs.
    const std::size_t count = 48000;
    std::printf("%8.0f Hz %9.1f dB %9.1f dB\n", freq, snr_db(ours, 1000, count, freq),
                snr_db(theirs, 1000, count, freq));
    (void)error;
  }
}

}  // namespace
}  // namespace norvane::engine

int main(int argc, char** argv) {
  // Printed before benchmark::Initialize, so the table appears even when the flags filter out
  // every benchmark.
  norvane::engine::print_snr();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
