// What Norvane costs against what a user could run instead, side by side on
// this machine, in one table:
//   the window — Norvane against a bare WebKitGTK window (bench-peers/bare_window)
//     showing the same front-end build at the same size over loopback HTTP:
//     start to page loaded (the web view's first finished load, reported by
//     both under NORVANE_STARTUP_TRACE), idle PSS of the window, web and
//     network processes together, CPU of all of them in the 5 s after load,
//     the CPU of all of them from start to load (steadier than the time on a
//     busy machine), and the window process's own CPU up to its page request
//     ("page requested" under the same trace);
//   a recording — `norvane record --system-audio` against ffmpeg capturing
//     the same two sound-server sources mixed with amix into AAC 256 kbit/s:
//     CPU, peak resident memory, and the signal-to-noise ratio of the
//     sandbox microphone's sine decoded back from both files (a difference
//     in dB, not a ratio).
// Starts alternate between the two sides; figures are medians, ratio is
// Norvane ÷ peer, with the 1-minute load average during the runs. Without a
// display, sound server or session bus it starts its own (Xvfb,
// scripts/sound-sandbox, dbus-daemon).
// Each side starts once unmeasured first, and keeps its home folder from one
// start to the next, as a daily user's would be.
//
// Usage: footprint_bench [--runs N] [--record-runs N] [--record-seconds S]
//                        [--quick] [--window-only | --record-only]
//                        [--norvane PATH] [--env KEY=VALUE]...
// --env sets a variable for both window programs (a renderer to compare, say).

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/app/record_command.h"
#include "src/bench/footprint/child_process.h"
#include "src/bench/footprint/process_figures.h"
#include "src/bench/footprint/tone_snr.h"

namespace fs = std::filesystem;
using namespace norvane::bench;

namespace {

struct Options {
  int runs = 5;
  int record_runs = 3;
  int record_seconds = 60;
  bool window = true;
  bool record = true;
  std::string norvane = NORVANE_HOST_BINARY;
  // Extra environment for both window programs (e.g. a renderer to compare).
  std::map<std::string, std::string> extra_env;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--quick") {
      o.runs = 3;
      o.record_runs = 1;
      o.record_seconds = 10;
    } else if (a == "--window-only") {
      o.record = false;
    } else if (a == "--record-only") {
      o.window = false;
    } else if (a == "--runs" && (v = next())) {
      o.runs = std::max(1, std::atoi(v->c_str()));
    } else if (a == "--record-runs" && (v = next())) {
      o.record_runs = std::max(1, std::atoi(v->c_str()));
    } else if (a == "--record-seconds" && (v = next())) {
      o.record_seconds = std::max(2, std::atoi(v->c_str()));
    } else if (a == "--norvane" && (v = next())) {
      o.norvane = *v;
    } else if (a == "--env" && (v = next()) && v->find('=') != std::string::npos) {
      o.extra_env[v->substr(0, v->find('='))] = v->substr(v->find('=') + 1);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// A display and a sound server for the runs: those of the caller, or private
// ones started here and stopped at the end.
class Session {
 public:
  bool open() {
    if (std::getenv("DISPLAY") == nullptr && !start_display()) return false;
    if (std::getenv("PULSE_SERVER") == nullptr && !start_sound()) return false;
    // Without a session bus each process would start one of its own through
    // the display (dbus-launch), which no desktop session does.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && !start_bus()) return false;
    setenv("NO_AT_BRIDGE", "1", 1);
    return true;
  }

  ~Session() {
    if (!sound_dir_.empty()) {
      const std::string stop = "NORVANE_SOUND_SANDBOX_DIR=" + sound_dir_ + " " +
                               NORVANE_SOURCE_DIR "/scripts/sound-sandbox stop >/dev/null 2>&1";
      (void)std::system(stop.c_str());
    }
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    display_.reset();
  }

 private:
  bool start_display() {
    for (int n = 140; n < 200; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      const std::string name = ":" + std::to_string(n);
      display_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "1280x900x24",
                                   "-nolisten", "tcp", "-noreset"},
          std::map<std::string, std::string>{});
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      setenv("DISPLAY", name.c_str(), 1);
      return true;
    }
    return false;
  }

  bool start_sound() {
    sound_dir_ = "/tmp/norvane-sound-bench-" + std::to_string(getpid());
    const std::string start = "NORVANE_SOUND_SANDBOX_DIR=" + sound_dir_ + " " +
                              NORVANE_SOURCE_DIR "/scripts/sound-sandbox start";
    FILE* out = popen(start.c_str(), "r");
    if (out == nullptr) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, out) != nullptr) {
      std::string text = line;
      if (!text.starts_with("export ")) continue;
      text = text.substr(7);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const auto eq = text.find('=');
      if (eq != std::string::npos) setenv(text.substr(0, eq).c_str(), text.c_str() + eq + 1, 1);
    }
    return pclose(out) == 0 && std::getenv("PULSE_SERVER") != nullptr;
  }

  bool start_bus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return false;
    char address[1024] = {};
    char pid[64] = {};
    const bool read = std::fgets(address, sizeof address, out) != nullptr &&
                      std::fgets(pid, sizeof pid, out) != nullptr;
    if (pclose(out) != 0 || !read) return false;
    std::string text = address;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    bus_pid_ = static_cast<pid_t>(std::atoi(pid));
    return true;
  }

  std::unique_ptr<ChildProcess> display_;
  std::string sound_dir_;
  pid_t bus_pid_ = 0;
};

std::map<std::string, std::string> home_env(const fs::path& home) {
  for (const char* dir : {"data", "cache", "config", "runtime"}) fs::create_directories(home / dir);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
}

struct WindowFigures {
  double load_ms = 0;
  double cpu_before_request_ms = 0;  // the window process's, up to the page request
  double cpu_to_load_s = 0;          // every process's, from start to page loaded
  double cpu_s = 0;
  double pss_mb = 0;
  int shared_objects = 0;
  long threads = 0;
  double load_avg = 0;
};

std::optional<WindowFigures> window_start(const std::vector<std::string>& args,
                                          const fs::path& home, const Options& options) {
  auto env = home_env(home);
  env["NORVANE_STARTUP_TRACE"] = "1";
  for (const auto& [key, value] : options.extra_env) env[key] = value;
  WindowFigures figures;
  figures.load_avg = load_average();
  ChildProcess program(args, env);
  const auto loaded =
      program.wait_line({"page loaded", "after process start: http"}, std::chrono::seconds(90));
  if (!loaded) {
    std::fprintf(stderr, "%s never loaded its page:\n%s", args[0].c_str(),
                 program.output().c_str());
    return std::nullopt;
  }
  figures.load_ms = std::chrono::duration<double, std::milli>(*loaded - program.started()).count();
  if (auto requested = program.line_with("page requested")) {
    const auto open = requested->find('(');
    if (open != std::string::npos)
      figures.cpu_before_request_ms = std::atof(requested->c_str() + open + 1);
  }
  const auto before = tree_cpu(program.pid());
  figures.cpu_to_load_s = cpu_between({}, before);
  std::this_thread::sleep_until(*loaded + std::chrono::seconds(5));
  figures.cpu_s = cpu_between(before, tree_cpu(program.pid()));
  figures.pss_mb = tree_pss_mb(program.pid());
  figures.shared_objects = shared_objects(program.pid());
  figures.threads = threads(program.pid());
  program.stop();
  return figures;
}

struct RecordFigures {
  double cpu_s = 0;
  double peak_rss_mb = 0;
  double load_avg = 0;
  std::string file;      // what was recorded
  bool stalled = false;  // the microphone left part of it silent
};

// The sound sandbox's microphone plays this sine.
constexpr double kSandboxToneHz = 440.0;

std::optional<RecordFigures> record_once(const std::vector<std::string>& args,
                                         const fs::path& home) {
  RecordFigures figures;
  figures.load_avg = load_average();
  ChildProcess program(args, home_env(home));
  rusage usage{};
  const auto status = program.wait_exit(usage);
  // A recording the microphone left short still ran its whole time: it counts.
  if (status == norvane::host::kIncompleteRecording) {
    std::fprintf(stderr, "%s: the microphone stalled during this recording\n", args[0].c_str());
    figures.stalled = true;
  } else if (!status || *status != 0) {
    std::fprintf(stderr, "%s failed:\n%s", args[0].c_str(), program.output().c_str());
    return std::nullopt;
  }
  figures.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  figures.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // `norvane record` names its file on a line of its own; ffmpeg is given one.
  std::istringstream lines(program.output());
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(".m4a") && fs::exists(line)) figures.file = line;
  }
  if (figures.file.empty() && args.back().ends_with(".m4a")) figures.file = args.back();
  return figures;
}

struct Row {
  std::string figure;
  std::string unit;
  std::vector<double> ours;
  std::vector<double> peer;
  std::vector<double> load;
  bool difference = false;  // compared as Norvane - peer, not as a ratio
};

void print_table(const std::vector<Row>& rows, const std::string& note) {
  std::printf("\n%s\n\n", note.c_str());
  std::printf("| Figure | Norvane | Peer | Ratio | Load (1 min) |\n|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const double ours = median(row.ours);
    const double peer = median(row.peer);
    if (row.difference) {
      std::printf("| %s | %.2f %s | %.2f %s | %+.2f %s (difference) | %.2f |\n", row.figure.c_str(),
                  ours, row.unit.c_str(), peer, row.unit.c_str(), ours - peer, row.unit.c_str(),
                  median(row.load));
      continue;
    }
    std::printf("| %s | %.1f %s | %.1f %s | %.2f | %.2f |\n", row.figure.c_str(), ours,
                row.unit.c_str(), peer, row.unit.c_str(), peer > 0 ? ours / peer : 0.0,
                median(row.load));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: footprint_bench [--runs N] [--record-runs N] [--record-seconds S] "
                 "[--quick] [--window-only | --record-only] [--norvane PATH] [--env KEY=VALUE]\n");
    return 2;
  }
  Session session;
  if (!session.open()) {
    std::fprintf(stderr, "footprint_bench: no display or sound server could be started\n");
    return 1;
  }
  const fs::path work =
      fs::temp_directory_path() / ("norvane-footprint-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::vector<Row> rows;
  int failures = 0;

  if (options->window) {
    const std::vector<std::string> ours = {options->norvane};
    const std::vector<std::string> peer = {NORVANE_BARE_WINDOW, NORVANE_FRONT_BUILD};
    Row load{"Process start to page loaded", "ms", {}, {}, {}};
    Row setup{"Window process CPU before the page is requested", "ms", {}, {}, {}};
    Row start_cpu{"CPU from start to page loaded (all processes)", "s", {}, {}, {}};
    Row pss{"Idle PSS, window + web + network processes", "MB", {}, {}, {}};
    Row cpu{"CPU in the first 5 s after load", "s", {}, {}, {}};
    Row objects{"Shared objects in the window process", "", {}, {}, {}};
    Row thread_count{"Threads in the window process", "", {}, {}, {}};
    // One unmeasured start each: files in the page cache, home folders made.
    (void)window_start(ours, work / "window-norvane", *options);
    (void)window_start(peer, work / "window-peer", *options);
    for (int run = 0; run < options->runs; ++run) {
      for (const bool is_ours : {run % 2 == 0, run % 2 != 0}) {
        auto f = window_start(is_ours ? ours : peer,
                              work / (is_ours ? "window-norvane" : "window-peer"), *options);
        if (!f) {
          ++failures;
          continue;
        }
        std::fprintf(stderr,
                     "%s start %d: loaded %.0f ms (%.2f s cpu), cpu %.2f s, pss %.1f MB, "
                     "%.0f ms cpu before request, "
                     "%d objects, %ld threads, "
                     "load %.2f\n",
                     is_ours ? "norvane" : "peer", run + 1, f->load_ms, f->cpu_to_load_s, f->cpu_s,
                     f->pss_mb, f->cpu_before_request_ms, f->shared_objects, f->threads,
                     f->load_avg);
        (is_ours ? load.ours : load.peer).push_back(f->load_ms);
        (is_ours ? setup.ours : setup.peer).push_back(f->cpu_before_request_ms);
        (is_ours ? start_cpu.ours : start_cpu.peer).push_back(f->cpu_to_load_s);
        (is_ours ? pss.ours : pss.peer).push_back(f->pss_mb);
        (is_ours ? cpu.ours : cpu.peer).push_back(f->cpu_s);
        (is_ours ? objects.ours : objects.peer).push_back(f->shared_objects);
        (is_ours ? thread_count.ours : thread_count.peer).push_back(f->threads);
        for (Row* row : {&load, &start_cpu, &setup, &pss, &cpu, &objects, &thread_count}) {
          row->load.push_back(f->load_avg);
        }
      }
    }
    rows.insert(rows.end(), {load, pss, cpu, start_cpu, setup, objects, thread_count});
  }

  if (options->record) {
    const std::string seconds = std::to_string(options->record_seconds);
    const std::vector<std::string> ours = {options->norvane, "record", "--system-audio",
                                           "--seconds", seconds};
    std::vector<std::string> peer = {"/usr/bin/ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostdin",
                                     "-y",
                                     "-f",
                                     "pulse",
                                     "-i",
                                     "default",
                                     "-f",
                                     "pulse",
                                     "-i",
                                     "@DEFAULT_MONITOR@",
                                     "-filter_complex",
                                     "amix=inputs=2",
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "256k",
                                     "-t",
                                     seconds,
                                     ""};
    Row cpu{"Recording " + seconds + " s, mic + system audio: CPU", "s", {}, {}, {}};
    Row rss{"Recording: peak RSS", "MB", {}, {}, {}};
    Row snr{"Recording: SNR of the sandbox's 440 Hz tone", "dB", {}, {}, {}, true};
    // Decoded only once every recording is done: a child's peak RSS counts
    // the benchmark's own pages at the time it was started.
    struct Recorded {
      bool ours;
      int run;
      std::string file;
      double load;
      bool stalled;
    };
    std::vector<Recorded> recorded;
    for (int run = 0; run < options->record_runs; ++run) {
      peer.back() = (work / ("ffmpeg-" + std::to_string(run + 1) + ".m4a")).string();
      for (const bool is_ours : {run % 2 == 0, run % 2 != 0}) {
        auto f = record_once(is_ours ? ours : peer, work / (is_ours ? "rec-norvane" : "rec-peer"));
        if (!f) {
          ++failures;
          continue;
        }
        std::fprintf(stderr, "%s recording %d: cpu %.2f s, peak rss %.1f MB, load %.2f\n",
                     is_ours ? "norvane" : "ffmpeg", run + 1, f->cpu_s, f->peak_rss_mb,
                     f->load_avg);
        (is_ours ? cpu.ours : cpu.peer).push_back(f->cpu_s);
        (is_ours ? rss.ours : rss.peer).push_back(f->peak_rss_mb);
        cpu.load.push_back(f->load_avg);
        rss.load.push_back(f->load_avg);
        recorded.push_back({is_ours, run + 1, f->file, f->load_avg, f->stalled});
      }
    }
    for (const Recorded& r : recorded) {
      const char* side = r.ours ? "norvane" : "ffmpeg";
      if (const auto db = tone_snr_db(r.file, kSandboxToneHz)) {
        // The silence written for a stall keeps the file's time: it is not
        // encoding noise.
        std::fprintf(stderr, "%s recording %d: snr %.2f dB%s\n", side, r.run, *db,
                     r.stalled ? " (not counted: the microphone stalled)" : "");
        if (r.stalled) continue;
        (r.ours ? snr.ours : snr.peer).push_back(*db);
        snr.load.push_back(r.load);
      } else {
        std::fprintf(stderr, "%s recording %d: no SNR (file %s not decoded)\n", side, r.run,
                     r.file.c_str());
      }
    }
    rows.insert(rows.end(), {cpu, rss});
    if (!snr.ours.empty() && !snr.peer.empty()) {
      rows.push_back(snr);
    } else {
      std::fprintf(stderr,
                   "footprint_bench: no SNR to compare (every recording of a side "
                   "stalled or could not be decoded)\n");
    }
  }

  std::error_code ignored;
  fs::remove_all(work, ignored);
  std::string note = "Footprint: medians of";
  if (options->window) note += " " + std::to_string(options->runs) + " window starts";
  if (options->window && options->record) note += " and";
  if (options->record) note += " " + std::to_string(options->record_runs) + " recordings";
  print_table(rows, note + " per side, alternating; ratio = Norvane / peer");
  if (failures > 0) std::fprintf(stderr, "footprint_bench: %d runs failed\n", failures);
  return failures > 0 ? 1 : 0;
}
