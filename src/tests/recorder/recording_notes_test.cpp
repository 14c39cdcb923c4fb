// Notes and markers kept beside the running recording as they are typed.

#include "src/recorder/recording_notes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/capture/testing/fake_capture_system.h"
#include "platform/media_file/testing/fake_audio_file_service.h"
#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
using webview::Json;

// Reads in binary mode so the text compares byte for byte with what was written; a missing file
// reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecordingNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    // The temporary folder becomes the data home, so recordings and notes land in dir().
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    audio_.script().devices = {{3, "Mic"}};
    audio_.script().default_device = 3;
    state_ = std::make_shared<RecorderState>(RecorderBackends{&audio_, &capture_, &files_});
    webview::Builder builder;
    builder.config(generate_context(false)->config);
    builder.manage(state_);
    builder.commands(command_table());
    auto app = builder.build_headless();
    ASSERT_TRUE(app);
    app_.emplace(std::move(*app));
  }
  // Destroys the app, and the recorder state it manages, before the fixture's doubles and folder
  // go.
  void TearDown() override { app_.reset(); }
  webview::CommandResult call(const std::string& name, Json args = Json::object()) {
    return app_->invoke(name, args);
  }
  fs::path dir() const { return root_ / "com.norvane.desktop" / "recordings"; }
  // The one recording file in the folder, and its notes file.
  std::pair<fs::path, fs::path> files() const {
    // Returns the first .m4a in the folder with its notes path, built as stem + .notes.json; with
    // no recording it returns empty paths, which the test catches.
    for (const auto& entry : fs::directory_iterator(dir())) {
      const fs::path path = entry.path();
      if (path.extension() == ".m4a") {
        return {path, dir() / (path.stem().string() + ".notes.json")};
      }
    }
    return {};
  }

  norvane::testing::TempFolder folder_{"norvane-notes"};
  fs::path root_;
  platform::audio::testing::FakeAudioSystem audio_;
  platform::capture::testing::FakeCaptureSystem capture_;
  platform::media_file::testing::FakeAudioFileService files_;
  std::shared_ptr<RecorderState> state_;
  std::optional<webview::HeadlessApp> app_;
};

// Notes are refused while idle, accepted while recording and while paused, and each write replaces
// the whole file, whose mode is owner read and write only.
TEST_F(RecordingNotes, KeptBesideTheRunningRecordingAndReplacedWhole) {
  auto idle = call("write_recording_notes", {{"data", "{}"}});
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), "No recording in progress");

  ASSERT_TRUE(call("start_recording", {{"includeSystemAudio", false}}));
  const auto [recording, notes] = files();
  ASSERT_FALSE(recording.empty());
  // Markup-like text is stored exactly as sent, with no escaping.
  const std::string first =
      R"({"notes":[{"id":"n1","timestamp":1.5,"text":"<img src=x onerror=alert(1)>"}],"flags":[]})";
  const std::string second =
      R"({"notes":[],"flags":[{"id":"f1","timestamp":2,"label":"Repère 1"}]})";
  ASSERT_TRUE(call("write_recording_notes", {{"data", first}}));
  EXPECT_EQ(read_text(notes), first);
  ASSERT_TRUE(call("pause_recording"));
  ASSERT_TRUE(call("write_recording_notes", {{"data", second}}));
  EXPECT_EQ(read_text(notes), second);
  EXPECT_EQ(fs::status(notes).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // What the next start could not read back is refused, and the last good
  // text stays.
  const std::pair<std::string, std::string> refused[] = {
      {"[1,2]", "Failed to write recording notes: not a JSON object"},
      {"{\"notes\":", "Failed to write recording notes: not a JSON object"},
      {"{\"x\":\"" + std::string(kLargestRecordingNotes, 'a') + "\"}",
       "Failed to write recording notes: too large"},
  };
  // An array, cut-off JSON and an object longer than kLargestRecordingNotes (the a's alone reach
  // the limit) are each refused with its own text.
  for (const auto& [data, error] : refused) {
    auto answer = call("write_recording_notes", {{"data", data}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error);
  }
  EXPECT_EQ(read_text(notes), second);
  // Only the recording and its notes remain, so a refused write left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 2) << "a temporary file was left";

  // Deleting the recording takes its notes along.
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped) << stopped.error();
  // The path comes straight from stop's answer; deleting it removes the notes as well.
  ASSERT_TRUE(call("delete_recording_file", {{"filePath", (*stopped)["file_path"]}}));
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_FALSE(fs::exists(recording));
}

}  // namespace
}  // namespace norvane::host
