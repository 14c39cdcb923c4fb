// CPU and memory of a real recording: `norvane record` through the recorder,
// on the sound server named by PULSE_SERVER (scripts/sound-sandbox), with
// system audio when a display is set. Reports, over the steady part of the
// recording (from 3 s to 1 s before the end):
//   process_core_percent: CPU of the whole process, % of one core;
//   <thread>_core_percent: the same per thread, by thread name and order;
//   rss_growth_kb: resident memory at the end minus at 3 s.
// NORVANE_BENCH_SECONDS sets the recording length (default 60).
// While it runs, play something into the default sink (for example
// `pacat --playback </dev/urandom`) to measure a recording whose system audio
// is not silent.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "src/app/record_command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kSeconds = [] {
  const char* env = std::getenv("NORVANE_BENCH_SECONDS");
  const long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v >= 5 ? static_cast<int>(v) : 60;
}();

struct ThreadTimes {
  std::string name;
  double cpu_seconds = 0.0;
};

// Every thread of this process by id, with its name and CPU time so far.
std::map<long, ThreadTimes> thread_times() {
  std::map<long, ThreadTimes> out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> utime >> stime;
    out[std::stol(entry.path().filename().string())] = {stat.substr(open + 1, close - open - 1),
                                                        static_cast<double>(utime + stime) / tick};
  }
  return out;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_RecordingCpu(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("PULSE_SERVER is not set: start scripts/sound-sandbox and eval its output");
    return;
  }
  const norvane::testing::TempFolder folder("norvane-rec-bench");
  const fs::path& data = folder.path();
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const bool system_audio = std::getenv("DISPLAY") != nullptr;

  for (auto _ : state) {
    std::map<long, ThreadTimes> first;
    std::map<long, ThreadTimes> last;
    long rss_first = 0;
    long rss_last = 0;
    Clock::time_point first_at;
    Clock::time_point last_at;
    long sampler_id = 0;
    const auto started = Clock::now();
    std::thread sampler([&] {
      sampler_id = static_cast<long>(gettid());
      std::this_thread::sleep_until(started + std::chrono::seconds(3));
      first_at = Clock::now();
      first = thread_times();
      rss_first = rss_kb();
      std::this_thread::sleep_until(started + std::chrono::seconds(kSeconds - 1));
      last_at = Clock::now();
      last = thread_times();
      rss_last = rss_kb();
    });
    std::vector<std::string> args = {"--seconds", std::to_string(kSeconds)};
    if (system_audio) args.push_back("--system-audio");
    std::ostringstream out;
    std::ostringstream err;
    const int status = norvane::host::run_record_command(args, out, err);
    sampler.join();
    if (status != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }

    const double window = std::chrono::duration<double>(last_at - first_at).count();
    double total = 0.0;
    std::map<std::string, int> seen;
    for (const auto& [id, times] : last) {
      if (id == sampler_id) continue;  // the measurement's own thread
      const auto before = first.find(id);
      const double used =
          times.cpu_seconds - (before != first.end() ? before->second.cpu_seconds : 0);
      total += used;
      const std::string key = times.name + "_" + std::to_string(seen[times.name]++);
      state.counters[key + "_core_percent"] = 100.0 * used / window;
    }
    state.counters["process_core_percent"] = 100.0 * total / window;
    state.counters["rss_growth_kb"] = static_cast<double>(rss_last - rss_first);
    state.counters["system_audio"] = system_audio ? 1 : 0;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}
BENCHMARK(BM_RecordingCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
