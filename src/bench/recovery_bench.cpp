// What the start-up recovery adds to start-up, on a recordings folder of 200
// recordings of 30 s each, all in the index:
//   BM_StartupNothingToRecover: the scan when every recording is known
//     (goal: well under 50 ms);
//   BM_StartupOneToRecover: the same folder plus one recording of 60 s cut
//     short by a crash, which is rewritten and handed over.
// The folder lives in a temporary directory; real AAC files from the writer.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/media_file/ext_audio_file.h"
#include "platform/testing/temp_folder.h"
#include "src/recorder/recovery.h"

namespace {

namespace fs = std::filesystem;
namespace media = norvane::platform::media_file;

constexpr int kRate = 48000;
constexpr int kRecordings = 200;

// `seconds` of a tone through the recorder's writer; finished or left as a
// dead process leaves it.
bool make_recording(const fs::path& path, double seconds, bool finish) {
  auto& service = media::system_audio_file_service();
  auto url = service.file_url_from_path(path.c_str());
  if (!url) return false;
  media::StreamDescription format{};
  format.sample_rate = kRate;
  format.format_id = media::kAudioFormatMPEG4AAC;
  format.channels_per_frame = 2;
  auto file = service.create_with_url(*url, media::kAudioFileM4AType, format, true);
  if (!file) return false;
  media::StreamDescription client{};
  client.sample_rate = kRate;
  client.format_id = media::kAudioFormatLinearPCM;
  client.format_flags = media::kAudioFormatFlagIsFloat | media::kAudioFormatFlagIsPacked;
  client.bytes_per_packet = client.bytes_per_frame = 8;
  client.frames_per_packet = 1;
  client.channels_per_frame = 2;
  client.bits_per_channel = 32;
  if ((*file)->set_client_data_format(client) != media::kNoErr) return false;
  std::vector<float> block(2 * kRate / 10);
  for (int n = 0; n < static_cast<int>(seconds * 10); ++n) {
    for (std::size_t i = 0; i < block.size() / 2; ++i) {
      block[2 * i] = block[2 * i + 1] = static_cast<float>(
          0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    }
    if ((*file)->write(kRate / 10, block.data(), static_cast<std::uint32_t>(block.size() * 4)) !=
        media::kNoErr) {
      return false;
    }
  }
  return !finish || (*file)->dispose() == media::kNoErr;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Folder {
  norvane::testing::TempFolder temp{"norvane-recovery-bench"};
  fs::path root = temp.path();
  fs::path dir;
  std::string interrupted;  // bytes of a 60 s recording cut short

  Folder() {
    dir = root / "recordings";
    fs::create_directories(dir);
    const fs::path model = root / "model.m4a";
    make_recording(model, 30, true);
    const fs::path cut = root / "cut.m4a";
    make_recording(cut, 60, false);
    interrupted = read_bytes(cut);
    nlohmann::json index = nlohmann::json::array();
    for (int n = 0; n < kRecordings; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "1880000000%06x.m4a", n);
      fs::copy_file(model, dir / name);
      index.push_back({{"id", std::to_string(n)},
                       {"name", "Enregistrement " + std::to_string(n)},
                       {"duration", 30},
                       {"createdAt", 1765800000000 + n},
                       {"waveform", nlohmann::json::array()},
                       {"notes", nlohmann::json::array()},
                       {"flags", nlohmann::json::array()},
                       {"mimeType", "audio/mp4"},
                       {"filePath", (dir / name).string()}});
    }
    std::ofstream(dir / "recordings.json") << index.dump();
  }
};

Folder& folder() {
  static Folder shared;
  return shared;
}

void no_log(const std::string&) {}

void BM_StartupNothingToRecover(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    auto report = norvane::host::recover_recordings(f.dir, no_log);
    benchmark::DoNotOptimize(report);
    if (!report.recovered.empty()) state.SkipWithError("something was recovered");
  }
}
BENCHMARK(BM_StartupNothingToRecover)->Unit(benchmark::kMillisecond);

void BM_StartupOneToRecover(benchmark::State& state) {
  Folder& f = folder();
  const fs::path cut = f.dir / "18900000000000ff.m4a";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << f.interrupted;
    state.ResumeTiming();
    auto report = norvane::host::recover_recordings(f.dir, no_log);
    benchmark::DoNotOptimize(report);
    if (report.recovered.size() != 1) state.SkipWithError("the cut recording did not come back");
  }
  fs::remove(cut);
}
BENCHMARK(BM_StartupOneToRecover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
