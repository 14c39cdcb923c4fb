// The start-up recovery on real files made by the AAC writer: a writer killed
// mid-recording, a stop that died while rewriting, files with no audio, a file
// another process still writes, and folders with nothing to do.

#include "src/recorder/recovery.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_file/ext_audio_file.h"
#include "platform/media_file/testing/decoded_file.h"
#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media_file;
namespace decoded = platform::media_file::testing;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kTone = 440.0;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The writer the recorder uses, set up as the recorder sets it up.
std::unique_ptr<media::ExtAudioFile> open_writer(const fs::path& path) {
  auto& service = media::system_audio_file_service();
  auto url = service.file_url_from_path(path.c_str());
  if (!url) return nullptr;
  media::StreamDescription file{};
  file.sample_rate = kRate;
  file.format_id = media::kAudioFormatMPEG4AAC;
  file.channels_per_frame = 2;
  file.frames_per_packet = 1024;
  auto created = service.create_with_url(*url, media::kAudioFileM4AType, file, true);
  if (!created) return nullptr;
  media::StreamDescription client{};
  client.sample_rate = kRate;
  client.format_id = media::kAudioFormatLinearPCM;
  client.format_flags = media::kAudioFormatFlagIsFloat | media::kAudioFormatFlagIsPacked;
  client.bytes_per_packet = 8;
  client.frames_per_packet = 1;
  client.bytes_per_frame = 8;
  client.channels_per_frame = 2;
  client.bits_per_channel = 32;
  if ((*created)->set_client_data_format(client) != media::kNoErr) return nullptr;
  return std::move(*created);
}

// 10 ms of the tone, continuing from frame `at`.
std::vector<float> tone_block(std::int64_t at) {
  std::vector<float> block(2 * kRate / 100);
  for (std::size_t i = 0; i < block.size() / 2; ++i) {
    const double t = static_cast<double>(at + static_cast<std::int64_t>(i)) / kRate;
    block[2 * i] = block[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kTone * t));
  }
  return block;
}

bool write_seconds(media::ExtAudioFile& file, double seconds, bool paced) {
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t blocks = static_cast<std::int64_t>(seconds * 100);
  for (std::int64_t n = 0; n < blocks; ++n) {
    const auto block = tone_block(n * kRate / 100);
    if (file.write(kRate / 100, block.data(), static_cast<std::uint32_t>(block.size() * 4)) !=
        media::kNoErr) {
      return false;
    }
    if (paced) std::this_thread::sleep_until(start + (n + 1) * 10ms);
  }
  return true;
}

// A recording whose process died after `seconds` of audio: the writer is
// dropped without finishing, exactly as a dead process leaves it.
void write_interrupted(const fs::path& path, double seconds) {
  auto file = open_writer(path);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_seconds(*file, seconds, false));
}

void write_finished(const fs::path& path, double seconds) {
  auto file = open_writer(path);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_seconds(*file, seconds, false));
  ASSERT_EQ(file->dispose(), media::kNoErr);
}

bool fragmented(const decoded::DecodedFile& file) {
  return file.moov_has_mvex || std::find(file.top_level_boxes.begin(), file.top_level_boxes.end(),
                                         "moof") != file.top_level_boxes.end();
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    dir_ = root_ / "com.norvane.desktop" / "recordings";
    fs::create_directories(dir_);
  }

  RecoveryReport recover() {
    log_.clear();
    return recover_recordings(dir_, [this](const std::string& line) { log_.push_back(line); });
  }

  // What the page does with a recovered recording: it saves it in the index.
  void index_holds(const std::vector<std::string>& paths) {
    nlohmann::json index = nlohmann::json::array();
    for (const auto& path : paths) {
      index.push_back({{"id", path}, {"name", "x"}, {"filePath", path}, {"notes", nullptr}});
    }
    write_bytes(dir_ / "recordings.json", index.dump());
  }

  norvane::testing::TempFolder folder_{"norvane-recovery"};
  fs::path root_;
  fs::path dir_;
  std::vector<std::string> log_;
};

// The process is killed with SIGKILL 5 s into a recording: at the next start
// the file is rewritten as an ordinary file, decodes, lasts the time it ran
// (less the last fragment at most), carries the tone and comes back once.
TEST_F(Recovery, RecordingKilledMidwayComesBackOnce) {
  const fs::path path = dir_ / "188a0b1c2d3e4f50.m4a";
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = open_writer(path);
    if (file == nullptr) ::_exit(3);
    write_seconds(*file, 60, true);
    ::_exit(4);
  }
  std::this_thread::sleep_for(5s);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  const double ran =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
  auto before = decoded::decode_file(path.string());
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(fragmented(*before));

  const auto report = recover();
  ASSERT_EQ(report.recovered.size(), 1u);
  EXPECT_TRUE(report.set_aside.empty());
  const RecoveredRecording& back = report.recovered[0];
  EXPECT_EQ(back.file_path, path.string());
  EXPECT_TRUE(back.was_interrupted);
  EXPECT_EQ(back.mime_type, "audio/mp4");
  EXPECT_EQ(back.started_at, static_cast<std::int64_t>(0x188a0b1c2d3e4f50ull / 1'000'000));
  EXPECT_TRUE(back.notes.is_null());

  auto after = decoded::decode_file(path.string());
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->codec, "aac");
  EXPECT_FALSE(fragmented(*after));
  const double seconds = static_cast<double>(after->frames()) / after->sample_rate;
  EXPECT_NEAR(seconds, ran, 1.0);
  EXPECT_NEAR(static_cast<double>(back.ms_duration) / 1000, seconds, 0.05);
  const auto left = after->channel(0);
  const std::vector<float> first(left.begin(), left.begin() + kRate);
  const std::vector<float> last(left.end() - kRate, left.end());
  // A sine of amplitude 0.5 measures 0.0625.
  EXPECT_GT(decoded::tone_power(first, kRate, kTone), 0.05);
  EXPECT_GT(decoded::tone_power(last, kRate, kTone), 0.05);
  EXPECT_FALSE(fs::exists(path.string() + ".finishing"));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find(path.string()), std::string::npos) << log_[0];

  // Saved by the page: the next start has nothing to add.
  index_holds({path.string()});
  const auto second = recover();
  EXPECT_TRUE(second.recovered.empty());
  EXPECT_TRUE(second.set_aside.empty());
  EXPECT_TRUE(log_.empty());
}

// A stop that finished the file while the page could not hear (a stop signal)
// leaves an ordinary file the index does not know: it comes back untouched.
TEST_F(Recovery, FinishedRecordingTheIndexLacksComesBackUntouched) {
  const fs::path kept = dir_ / "a1.m4a";
  const fs::path lost = dir_ / "a2.m4a";
  write_finished(kept, 1.0);
  write_finished(lost, 2.5);
  index_holds({kept.string()});
  const std::string bytes = read_bytes(lost);

  const auto report = recover();
  ASSERT_EQ(report.recovered.size(), 1u);
  EXPECT_EQ(report.recovered[0].file_path, lost.string());
  EXPECT_FALSE(report.recovered[0].was_interrupted);
  EXPECT_NEAR(static_cast<double>(report.recovered[0].ms_duration), 2500, 25);
  EXPECT_EQ(read_bytes(lost), bytes);
}

// A stop died while rewriting: the half-written ".finishing" copy goes, the
// recording beside it is rewritten properly and handed over.
TEST_F(Recovery, FinishingLeftoverIsRemovedAndTheRecordingKept) {
  const fs::path path = dir_ / "b1.m4a";
  write_interrupted(path, 3.0);
  const fs::path scratch = root_ / "whole.m4a";
  write_finished(scratch, 3.0);
  const std::string whole = read_bytes(scratch);
  write_bytes(path.string() + ".finishing", whole.substr(0, whole.size() / 2));

  const auto report = recover();
  EXPECT_FALSE(fs::exists(path.string() + ".finishing"));
  ASSERT_EQ(report.recovered.size(), 1u);
  EXPECT_EQ(report.recovered[0].file_path, path.string());
  auto after = decoded::decode_file(path.string());
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(fragmented(*after));
  EXPECT_NEAR(static_cast<double>(after->frames()) / kRate, 3.0, 0.6);
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "damaged"));
}

// Files that hold no audio are moved, byte for byte, to "damaged" with their
// notes; nothing is deleted, nothing is handed to the page.
TEST_F(Recovery, FilesWithoutAudioAreSetAsideUntouched) {
  const fs::path source = root_ / "source.m4a";
  write_interrupted(source, 2.0);
  const std::string fragmented_bytes = read_bytes(source);
  std::string garbage(40000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
  const std::vector<std::pair<std::string, std::string>> files{
      {"c1.m4a", garbage},
      {"c2.m4a", fragmented_bytes.substr(0, 300)},  // cut before any audio
      {"c3.m4a", ""},
      {"c4.m4a", "ftyp but nothing else"},
  };
  for (const auto& [name, bytes] : files) write_bytes(dir_ / name, bytes);
  write_bytes(dir_ / "c1.notes.json", R"({"notes":[],"flags":[]})");

  const auto report = recover();
  EXPECT_TRUE(report.recovered.empty());
  ASSERT_EQ(report.set_aside.size(), files.size());
  for (const auto& [name, bytes] : files) {
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    ASSERT_TRUE(fs::exists(dir_ / "damaged" / name)) << name;
    EXPECT_EQ(read_bytes(dir_ / "damaged" / name), bytes) << name;
  }
  EXPECT_TRUE(fs::exists(dir_ / "damaged" / "c1.notes.json"));
  EXPECT_EQ(log_.size(), files.size());
  EXPECT_EQ(fs::status(dir_ / "damaged").permissions() & fs::perms::all, fs::perms::owner_all);

  // A file of the same name set aside later does not replace the first.
  write_bytes(dir_ / "c3.m4a", "");
  const auto again = recover();
  ASSERT_EQ(again.set_aside.size(), 1u);
  EXPECT_EQ(again.set_aside[0].moved_to, (dir_ / "damaged" / "c3-2.m4a").string());
}

TEST_F(Recovery, EmptyOrMissingFolderHasNothingToDo) {
  EXPECT_TRUE(recover().recovered.empty());
  EXPECT_TRUE(log_.empty());
  fs::remove_all(dir_);
  const auto report = recover();
  EXPECT_TRUE(report.recovered.empty());
  EXPECT_TRUE(report.set_aside.empty());
  EXPECT_FALSE(fs::exists(dir_)) << "the recovery created the folder";
}

// A recording still written by another process (a second copy's recording,
// `norvane record`) is left exactly as it is.
TEST_F(Recovery, FileStillBeingWrittenIsLeftAlone) {
  const fs::path path = dir_ / "d1.m4a";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = open_writer(path);
    if (file == nullptr || !write_seconds(*file, 2.0, false)) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const std::string bytes = read_bytes(path);

  const auto report = recover();
  EXPECT_TRUE(report.recovered.empty());
  EXPECT_TRUE(report.set_aside.empty());
  EXPECT_EQ(read_bytes(path), bytes);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // Once that process is gone, it is an interrupted recording like any other.
  EXPECT_EQ(recover().recovered.size(), 1u);
}

// Links are never followed out of the folder, and other files are not ours.
TEST_F(Recovery, LinksAndForeignFilesAreNotTouched) {
  const fs::path outside = root_ / "elsewhere.m4a";
  write_interrupted(outside, 1.0);
  const std::string bytes = read_bytes(outside);
  fs::create_symlink(outside, dir_ / "e1.m4a");
  write_bytes(dir_ / "notes.txt", "mine");
  write_bytes(dir_ / "Holiday.m4a", "not a recording name");

  const auto report = recover();
  EXPECT_TRUE(report.recovered.empty());
  EXPECT_TRUE(report.set_aside.empty());
  EXPECT_EQ(read_bytes(outside), bytes);
  EXPECT_TRUE(fs::is_symlink(dir_ / "e1.m4a"));
  EXPECT_TRUE(fs::exists(dir_ / "Holiday.m4a"));
}

// The notes and markers kept beside a recording come back with it. A page
// reloaded before it saved the recording is offered it again; once the index
// holds it, no page is. The files set aside are told once.
TEST_F(Recovery, NotesComeBackAndTheRecordingIsOfferedUntilIndexed) {
  write_interrupted(dir_ / "f1.m4a", 1.5);
  const nlohmann::json notes = {
      {"notes", {{{"id", "n1"}, {"timestamp", 0.5}, {"text", "<b>hi</b>"}, {"createdAt", 1}}}},
      {"flags", {{{"id", "m1"}, {"timestamp", 1.0}, {"label", "Repère 1"}}}}};
  write_bytes(dir_ / "f1.notes.json", notes.dump());
  write_bytes(dir_ / "f2.m4a", "");

  webview::Builder builder;
  builder.config(generate_context(false)->config);
  register_states(builder);
  builder.manage(std::make_shared<RecoveredRecordings>(recover(), dir_));
  builder.commands(command_table());
  auto app = builder.build_headless();
  ASSERT_TRUE(app);
  auto first = app->invoke("take_recovered_recordings", webview::Json::object());
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ((*first)["recordings"].size(), 1u);
  EXPECT_EQ((*first)["recordings"][0]["notes"], notes);
  EXPECT_EQ((*first)["recordings"][0]["file_path"], (dir_ / "f1.m4a").string());
  ASSERT_EQ((*first)["set_aside"].size(), 1u);
  EXPECT_EQ((*first)["set_aside"][0]["file_name"], "f2.m4a");
  auto second = app->invoke("take_recovered_recordings", webview::Json::object());
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["recordings"], (*first)["recordings"]);
  EXPECT_TRUE((*second)["set_aside"].empty());

  write_bytes(dir_ / "recordings.json",
              nlohmann::json::array({{{"filePath", (dir_ / "f1.m4a").string()}}}).dump());
  auto indexed = app->invoke("take_recovered_recordings", webview::Json::object());
  ASSERT_TRUE(indexed);
  EXPECT_TRUE((*indexed)["recordings"].empty());
}

}  // namespace
}  // namespace norvane::host
