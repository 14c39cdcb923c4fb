// Time to first audio and memory when the page plays a long recording, through
// the real host driven by WebKitWebDriver (run under a display; with a sound
// server for "playing" to be reached). Two ways to the bytes, each in a fresh
// host:
//   bridge — "read_recording_file": the whole file as one Base64 text, turned
//            into a binary object in the page (what the player used to do);
//   stream — the asset server's recording route, the media element reading
//            it with range requests.
// Usage: recording_playback_bench [file.m4a] (default: one hour made by ffmpeg).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/tests/e2e/host_fixture.h"

namespace fs = std::filesystem;
using norvane::host::e2e::HostInstance;

namespace {

// A "VmRSS:"-style figure of /proc/<pid>/status in MiB, or -1.
double status_mib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + ":")) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
  }
  return -1;
}

bool environ_has(pid_t pid, const std::string& entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string item; std::getline(in, item, '\0');) {
    if (item == entry) return true;
  }
  return false;
}

// The host process of this run: our binary, with this run's data folder.
pid_t find_host(const fs::path& root) {
  const fs::path binary = fs::canonical(NORVANE_HOST_BINARY);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || exe != binary) continue;
    const pid_t pid = std::stoi(name);
    if (environ_has(pid, "XDG_DATA_HOME=" + (root / "data").string())) return pid;
  }
  return 0;
}

// The page's script (arguments: way, file); leaves {source, canplay,
// playing, error} (ms) in window.__bench.
std::string page_script() {
  return R"(
    const way = arguments[0], file = arguments[1];
    window.__bench = null;
    (async () => {
      const host = window.__NORVANE_HOST__;
      const t0 = performance.now();
      const result = {};
      try {
        let src;
        if (way === 'bridge') {
          const base64 = await host.invoke('read_recording_file', { filePath: file });
          const binary = atob(base64);
          const bytes = new Uint8Array(binary.length);
          for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
          src = URL.createObjectURL(new Blob([bytes], { type: 'audio/mp4' }));
        } else {
          src = await host.invoke('recording_file_url', { filePath: file });
        }
        result.source = performance.now() - t0;
        const audio = new Audio();
        audio.preload = 'auto';
        audio.addEventListener('canplay', () => { result.canplay ??= performance.now() - t0; });
        const playing = new Promise((resolve) =>
          audio.addEventListener('playing', () => resolve(performance.now() - t0), { once: true }));
        audio.src = src;
        audio.play().catch((e) => { result.playError = String(e); });
        result.playing = await Promise.race([playing, new Promise((r) => setTimeout(() => r(null), 20000))]);
        audio.pause();
        window.__benchAudio = audio;
      } catch (e) {
        result.error = String(e);
      }
      window.__bench = result;
    })();
    done(true);
  )";
}

int run_way(const std::string& way, const fs::path& recording) {
  auto host = HostInstance::start("bench-" + way);
  if (!host) {
    std::fprintf(stderr, "cannot start the host: %s\n", host.error().c_str());
    return 1;
  }
  const fs::path dir = (*host)->data_dir() / "recordings";
  fs::create_directories(dir);
  const fs::path file = dir / "18a0b1c2d3e4f5a6.m4a";
  fs::copy_file(recording, file, fs::copy_options::overwrite_existing);
  const pid_t pid = find_host((*host)->root());
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the first page settle
  const double rss_before = status_mib(pid, "VmRSS");
  const double peak_before = status_mib(pid, "VmHWM");

  auto started = (*host)->run_async(page_script(), nlohmann::json::array({way, file.string()}));
  if (!started) {
    std::fprintf(stderr, "%s: %s\n", way.c_str(), started.error().c_str());
    return 1;
  }
  if (!(*host)->wait_for("window.__bench !== null", std::chrono::seconds(180))) {
    std::fprintf(stderr, "%s: no result within 3 minutes\n", way.c_str());
    return 1;
  }
  auto result = (*host)->driver().execute("return window.__bench;");
  const double peak_after = status_mib(pid, "VmHWM");
  const double rss_after = status_mib(pid, "VmRSS");
  std::printf(
      "%-6s  %-60s  host RSS before %.0f MiB, after %.0f MiB, peak %.0f -> %.0f MiB (+%.0f)\n",
      way.c_str(), result ? result->dump().c_str() : result.error().c_str(), rss_before, rss_after,
      peak_before, peak_after, peak_after - rss_before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto why = norvane::host::e2e::host_unavailable(); !why.empty()) {
    std::printf("recording_playback_bench: skipped (%s)\n", why.c_str());
    return 0;
  }
  fs::path recording = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/norvane-bench-hour.m4a");
  if (!fs::exists(recording)) {
    std::printf("making one hour of AAC in %s...\n", recording.c_str());
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=48000:duration=3600' -ac 2 -c:a aac -b:a 192k "
        "-movflags frag_keyframe+empty_moov+default_base_moof '" +
        recording.string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
  }
  std::printf("recording: %s, %.1f MiB\n", recording.c_str(),
              static_cast<double>(fs::file_size(recording)) / (1024.0 * 1024.0));
  std::printf("times in ms from the request: source ready, canplay, playing\n");
  int failures = 0;
  for (const char* way : {"stream", "bridge"}) failures += run_way(way, recording);
  return failures == 0 ? 0 : 1;
}
