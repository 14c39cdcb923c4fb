// Ten minutes of stereo noise encoded through the AAC output (two rings mixed
// at gain 0.5, as a recording does) against the ffmpeg command line encoding
// the same samples with its native AAC encoder at 256 kbit/s. Both run in
// the same process run, so the ratio printed at the end compares like with
// like on whatever load the machine has.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "core_engine/src/outputs/aac_file.h"

// posix_spawnp takes the environment explicitly; passing environ lets ffmpeg inherit this
// process's variables, PATH included.
extern char** environ;

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;

// NORVANE_BENCH_SECONDS shortens the run while working on it.
const std::size_t kSeconds = [] {
  // An unset, non-numeric, zero or negative value falls back to 600 seconds. For example,
  // NORVANE_BENCH_SECONDS=30 gives 30 s of audio, while =abc gives 600 because strtol returns 0.
  const char* env = std::getenv("NORVANE_BENCH_SECONDS");
  const long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<std::size_t>(v) : std::size_t{600};
}();
// This is interleaved stereo at 48 kHz: 600 s gives 600 × 48000 × 2 = 57,600,000 floats, about 230
// MB held in memory.
const std::size_t kSamples = kSeconds * 48000 * 2;

const std::vector<float>& noise() {
  // Built once on first use and shared by every benchmark and by raw_input, so ffmpeg and the AAC
  // output encode the same samples. The fixed seed also makes the samples the same from run to
  // run.
  static const std::vector<float> samples = [] {
    std::vector<float> out(kSamples);
    // The seed must be nonzero: a xorshift state of zero stays zero and would give a constant
    // signal.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (float& s : out) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Uniform in [-0.5, 0.5): loud, and never clipping once mixed.
      s = static_cast<float>(static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5);
    }
    return out;
  }();
  return samples;
}

fs::path work_dir() {
  static const fs::path dir = [] {
    // The process id in the name keeps simultaneous runs from sharing files; main removes the
    // whole directory at the end.
    fs::path d = fs::temp_directory_path() / ("norvane-aac-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path raw_input() {
  static const fs::path path = [] {
    fs::path p = work_dir() / "noise.f32";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    const auto& n = noise();
    // A failed open or a short write ends the program, so ffmpeg never reads a missing or
    // truncated input.
    if (f == nullptr || std::fwrite(n.data(), sizeof(float), n.size(), f) != n.size()) {
      std::fprintf(stderr, "cannot write %s\n", p.c_str());
      std::exit(1);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

// Adds user and system time. The microsecond fields are summed before dividing, so a sum above one
// million just carries into whole seconds. With RUSAGE_CHILDREN, only children already waited for
// are counted.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread alone, which separates the feeding thread from the rest of the
// process.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Fastest wall and CPU times per benchmark. They start at infinity so the first measurement always
// wins std::min, and main prints the comparison only once both wall times are finite.
double best_ffmpeg = std::numeric_limits<double>::infinity();
double best_ffmpeg_cpu = std::numeric_limits<double>::infinity();
double best_output_cpu = std::numeric_limits<double>::infinity();
double best_output = std::numeric_limits<double>::infinity();

// push returns how many samples it accepted, so the loop keeps offering the rest of the span until
// all of it is taken. A full ring costs a 1 ms sleep, which gives the reading side time to drain
// it instead of this loop spinning.
void push_all(OutputProducer& producer, std::span<const float> samples) {
  while (!samples.empty()) {
    samples = samples.subspan(producer.push(samples));
    if (!samples.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BM_FfmpegCommandLine(benchmark::State& state) {
  const std::string input = raw_input().string();
  const std::string output = (work_dir() / "ffmpeg.m4a").string();
  for (auto _ : state) {
    // Read before the spawn, so the difference taken after waitpid is exactly this ffmpeg child's
    // user and system time.
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = std::chrono::steady_clock::now();
    // The arguments describe raw little-endian 32-bit floats at 48 kHz in 2 channels, matching
    // noise.f32. -y overwrites an existing output file and -nostdin keeps ffmpeg from reading the
    // terminal.
    const char* argv[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",    "error",
                          "-y",     "-f",       "f32le",        "-ar",          "48000",
                          "-ac",    "2",        "-i",           input.c_str(),  "-c:a",
                          "aac",    "-b:a",     "256k",         output.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      state.SkipWithError("ffmpeg could not be started");
      return;
    }
    int status = 0;
    // Blocks until ffmpeg exits, so the wall time covers process start, reading the input file and
    // writing the m4a.
    waitpid(pid, &status, 0);
    // A death by signal or a nonzero exit status skips the benchmark; with one iteration,
    // best_ffmpeg then stays infinite and main prints no comparison.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    best_ffmpeg = std::min(best_ffmpeg, seconds);
    const double cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
    best_ffmpeg_cpu = std::min(best_ffmpeg_cpu, cpu);
    state.counters["encoder_cpu_s"] = cpu;
    // Audio seconds per wall second: 600 s encoded in 20 s reports 30.
    state.counters["x_realtime"] = static_cast<double>(kSeconds) / seconds;
  }
}

void BM_AacFileOutputSpawnMix(benchmark::State& state) {
  const auto& samples = noise();
  const std::string output = (work_dir() / "output.m4a").string();
  for (auto _ : state) {
    // Two 65536-sample rings stand for the microphone and system inputs. The consumers go to the
    // output, and the producers stay on this thread.
    auto [mic_p, mic_c] = create_output_ring(65536);
    auto [sys_p, sys_c] = create_output_ring(65536);
    std::vector<OutputConsumer> consumers;
    consumers.push_back(std::move(mic_c));
    consumers.push_back(std::move(sys_c));

    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double feeder_before = thread_cpu_seconds();
    // The clock starts before spawn_mix, so the output's startup counts just as ffmpeg's process
    // start does.
    const auto started = std::chrono::steady_clock::now();
    auto aac = AacFileOutput::spawn_mix(output, std::move(consumers), 0.5f);
    if (!aac) {
      state.SkipWithError(aac.error().message().c_str());
      return;
    }
    // Both inputs carry the noise; mixed at 0.5 it is the noise again.
    constexpr std::size_t kBlock = 960;  // 10 ms
    // kSamples is a multiple of 96000 and therefore of 960, so every block is full; the min only
    // guards against a length that is not. Feeding both rings block by block keeps either ring at
    // most one block ahead of the other.
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
      const auto block =
          std::span<const float>(samples).subspan(at, std::min(kBlock, samples.size() - at));
      push_all(mic_p, block);
      push_all(sys_p, block);
    }
    // The clock is read only after stop returns, so whatever stop waits for falls inside the timed
    // span.
    if (auto stopped = aac->stop(); !stopped) {
      state.SkipWithError(stopped.error().message().c_str());
      return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    best_output = std::min(best_output, seconds);
    // This is only this thread's time. For example, 12 s of process CPU with 2 s on this thread
    // leaves 10 s charged to the writer.
    const double feeder = thread_cpu_seconds() - feeder_before;
    // The writer thread's share: the whole process minus this feeding thread.
    const double cpu = cpu_seconds(RUSAGE_SELF) - process_before - feeder;
    best_output_cpu = std::min(best_output_cpu, cpu);
    state.counters["encoder_cpu_s"] = cpu;
    state.counters["feeder_cpu_s"] = feeder;
    state.counters["x_realtime"] = static_cast<double>(kSeconds) / seconds;
    // Read after stop, so the count covers the whole file.
    state.counters["frames"] = static_cast<double>(aac->metrics()->frames_written.load());
  }
}

// A recording as it really runs: audio arriving at its own pace, 10 ms at a
// time, for ten seconds. Reports the writer thread's share of one core, idle
// polling included.
void BM_AacFileOutputRealtimeCpu(benchmark::State& state) {
  const auto& samples = noise();
  const std::string output = (work_dir() / "realtime.m4a").string();
  constexpr std::size_t kBlock = 960;
  constexpr std::size_t kBlocks = 1000;
  for (auto _ : state) {
    auto [mic_p, mic_c] = create_output_ring(65536);
    auto [sys_p, sys_c] = create_output_ring(65536);
    std::vector<OutputConsumer> consumers;
    consumers.push_back(std::move(mic_c));
    consumers.push_back(std::move(sys_c));
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double feeder_before = thread_cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    auto aac = AacFileOutput::spawn_mix(output, std::move(consumers), 0.5f);
    if (!aac) {
      state.SkipWithError(aac.error().message().c_str());
      return;
    }
    // Each deadline is the start time plus exactly 10 ms per block, so time spent pushing does not
    // add up into drift. 1000 blocks of 960 floats make 10 s of 48 kHz stereo.
    auto next = started;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const auto block = std::span<const float>(samples).subspan(b * kBlock, kBlock);
      push_all(mic_p, block);
      push_all(sys_p, block);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    if (auto stopped = aac->stop(); !stopped) {
      state.SkipWithError(stopped.error().message().c_str());
      return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    const double writer =
        cpu_seconds(RUSAGE_SELF) - process_before - (thread_cpu_seconds() - feeder_before);
    // Writer CPU over wall time: 0.3 s over 10.05 s reports about 3 percent.
    state.counters["writer_core_percent"] = 100 * writer / seconds;
  }
}

// Each benchmark runs once and its time comes from SetIterationTime, so one full encode is one
// measurement.
BENCHMARK(BM_FfmpegCommandLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AacFileOutputSpawnMix)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AacFileOutputRealtimeCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace norvane::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Arguments that are not benchmark flags end the program with status 1 before any benchmark
  // runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using norvane::engine::best_ffmpeg;
  using norvane::engine::best_ffmpeg_cpu;
  using norvane::engine::best_output;
  using norvane::engine::best_output_cpu;
  // Both benchmarks must have completed; a filter on the command line or a skipped benchmark
  // leaves one time infinite.
  if (std::isfinite(best_ffmpeg) && std::isfinite(best_output)) {
    const double audio = static_cast<double>(norvane::engine::kSeconds);
    // Speed is audio seconds over time, so the speed ratio reduces to best_ffmpeg / best_output:
    // ffmpeg in 20 s and the output in 25 s print 0.800. The core percentage is CPU seconds per
    // audio second.
    std::printf(
        "aac output speed / ffmpeg speed: %.3f by wall time (goal >= 0.9), %.3f by CPU time\n"
        "  aac output: %.1fx realtime, %.2f%% of one core; ffmpeg: %.1fx realtime, %.2f%% of one "
        "core\n",
        best_ffmpeg / best_output, best_ffmpeg_cpu / best_output_cpu, audio / best_output,
        100 * best_output_cpu / audio, audio / best_ffmpeg, 100 * best_ffmpeg_cpu / audio);
  }
  // Removes the noise input and every m4a written. work_dir creates the directory first if no
  // benchmark did.
  std::filesystem::remove_all(norvane::engine::work_dir());
  return 0;
}
