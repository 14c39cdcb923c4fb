/*
 * Tests the commands over the recordings folder: reading and writing the index, setting aside an
 * unreadable index, reading a recording as base64, the streaming address, deletion, confinement to
 * the folder, and permissions. Each test runs a headless app whose data home is a fresh temporary
 * folder. It reaches the commands through invoke, except for set_aside_recordings_index and
 * recordings_dir, which take the app handle directly. The directory is created by the first
 * command that needs it, so many tests begin with read_recordings_index.
 */
#include "src/recorder/recordings.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

using namespace std::string_literals;

#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
using webview::Json;

// Writes exactly the bytes given, embedded NULs included, in binary mode.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow links, so a symlink counts as existing even when it points outside the
// folder.
bool file_exists(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

class RecordingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    dir_ = root_ / "com.norvane.desktop" / "recordings";

    webview::Builder builder;
    builder.config(generate_context(false)->config);
    register_states(builder);
    builder.commands(command_table());
    auto app = builder.build_headless();
    ASSERT_TRUE(app);
    app_.emplace(std::move(*app));
  }
  webview::CommandResult call(const std::string& name, Json args = Json::object()) {
    return app_->invoke(name, args);
  }

  norvane::testing::TempFolder folder_{"norvane-recordings"};
  fs::path root_;
  fs::path dir_;
  std::optional<webview::HeadlessApp> app_;
};

TEST_F(RecordingFiles, FreshInstallReadsEmptyIndexAndCreatesOnlyTheDirectory) {
  ASSERT_FALSE(fs::exists(dir_));
  auto index = call("read_recordings_index");
  ASSERT_TRUE(index) << index.error();
  // The index is answered as text, so a fresh install reads the string "[]", and only the
  // directory is created, not the index file.
  EXPECT_EQ(*index, Json("[]"));
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_FALSE(fs::exists(dir_ / "recordings.json"));
}

TEST_F(RecordingFiles, IndexRoundTripsByteForByte) {
  // The texts include non-JSON, an empty string, a NUL byte kept by the s suffix, 1 MiB of x, and
  // finally a shorter text, which shows no tail of the longer file survives.
  const std::vector<std::string> texts{
      R"([{"id":"a","notes":[]}])",
      "not json at all {",
      "",
      "accents: é à ç \xF0\x9F\x8E\x99 and a NUL \x00 inside"s,
      std::string(1 << 20, 'x'),
      "short",  // shorter than the previous one: the file is replaced whole
  };
  for (const std::string& text : texts) {
    ASSERT_TRUE(call("write_recordings_index", {{"data", text}}));
    auto back = call("read_recordings_index");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->get<std::string>(), text);
  }
}

// A write that fails part-way (here the file-size limit, as a full disk would)
// leaves the previous index whole, and nothing beside it.
TEST_F(RecordingFiles, FailedIndexWriteKeepsThePreviousIndex) {
  const std::string before = R"([{"id":"kept","notes":[]}])";
  ASSERT_TRUE(call("write_recordings_index", {{"data", before}}));

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process;
  // the soft limit drops to 4096 bytes, well under the 1 MiB written.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = call("write_recordings_index", {{"data", std::string(1 << 20, 'x')}});
  // The limit and handler are restored before any assertion, so a failure cannot leave them
  // lowered for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to write recordings index: File too large");
  EXPECT_EQ(call("read_recordings_index")->get<std::string>(), before);
  // The directory holds only recordings.json, so no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "a temporary file was left";
}

TEST_F(RecordingFiles, UnreadableIndexIsSetAsideUnderItsDate) {
  // With no index there is nothing to set aside, and the answer is null.
  auto none = call("set_aside_recordings_index");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());

  ASSERT_TRUE(call("write_recordings_index", {{"data", "{cut off"}}));
  const auto noon =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{12};
  // Called directly with a fixed time, so the set-aside name is predictable: the date, then the
  // hour, minute and second.
  auto first = set_aside_recordings_index(app_->handle(), noon);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "recordings.unreadable-2026-12-15-120000.json");
  EXPECT_FALSE(file_exists(dir_ / "recordings.json"));
  // After setting aside, the index reads as a fresh install would.
  EXPECT_EQ(call("read_recordings_index")->get<std::string>(), "[]");

  // A second one set aside in the same second keeps the first.
  ASSERT_TRUE(call("write_recordings_index", {{"data", "second"}}));
  auto second = set_aside_recordings_index(app_->handle(), noon);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "recordings.unreadable-2026-12-15-120000-2.json");
  // The first set-aside file still holds the original text.
  std::ifstream kept(dir_ / **first);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "{cut off");
}

// Each failure keeps its command's prefix: invalid UTF-8, a directory where the index file should
// be, and a file where the data folder should be.
TEST_F(RecordingFiles, IndexErrorsCarryTheirPrefixes) {
  ASSERT_TRUE(call("read_recordings_index"));
  write_file(dir_ / "recordings.json", "\xff\xfe not UTF-8");
  EXPECT_EQ(call("read_recordings_index").error(),
            "Failed to read recordings index: stream did not contain valid UTF-8");

  fs::remove(dir_ / "recordings.json");
  fs::create_directory(dir_ / "recordings.json");
  EXPECT_EQ(call("read_recordings_index").error(),
            "Failed to read recordings index: Is a directory");
  EXPECT_EQ(call("write_recordings_index", {{"data", "[]"}}).error(),
            "Failed to write recordings index: Is a directory");

  // The data directory cannot be created: a file stands where it should be.
  fs::remove_all(root_ / "com.norvane.desktop");
  write_file(root_ / "com.norvane.desktop", "");
  const auto error = call("read_recordings_index").error();
  EXPECT_TRUE(error.starts_with("Failed to create recordings dir: ")) << error;
  EXPECT_TRUE(call("write_recordings_index", {{"data", "[]"}})
                  .error()
                  .starts_with("Failed to create recordings dir: "));
}

TEST_F(RecordingFiles, ReadsFilesAsBase64) {
  ASSERT_TRUE(call("read_recordings_index"));  // creates the directory
  const struct {
    std::string bytes;
    std::string base64;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "a.m4a", c.bytes);
    auto result = call("read_recording_file", {{"filePath", (dir_ / "a.m4a").string()}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json(c.base64));
  }
  // A path written with detours still names a file inside.
  auto detour =
      call("read_recording_file", {{"filePath", (dir_ / "sub" / ".." / "." / "a.m4a").string()}});
  EXPECT_TRUE(detour) << detour.error();
}

// A FIFO planted in the folder used to block the window until someone wrote
// to it; anything but a regular file is now refused at once.
TEST_F(RecordingFiles, ReadsOnlyRegularFiles) {
  // Both commands run on another thread with a 10 s limit, and each refuses the FIFO as not a
  // regular file.
  ASSERT_TRUE(call("read_recordings_index"));
  const fs::path fifo = dir_ / "planted.m4a";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] {
    return std::pair{call("read_recording_file", {{"filePath", fifo.string()}}),
                     call("recording_file_url", {{"filePath", fifo.string()}})};
  });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Unblock the reader so the test ends, then fail.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a FIFO blocked";
  }
  auto [read, url] = pending.get();
  EXPECT_EQ(read.error(), "Failed to read " + fifo.string() + ": Not a regular file");
  EXPECT_EQ(url.error(), "Failed to read " + fifo.string() + ": Not a regular file");
}

// The page streams recordings from the asset server instead of taking them
// whole through the bridge: the command answers their address on the route.
TEST_F(RecordingFiles, AnswersTheStreamingAddressOfRecordingsOnly) {
  ASSERT_TRUE(call("read_recordings_index"));
  write_file(dir_ / "a1b2.m4a", "data");
  const auto& route = app_->handle().config().file_route;
  ASSERT_NE(route, nullptr);
  auto url = call("recording_file_url", {{"filePath", (dir_ / "a1b2.m4a").string()}});
  ASSERT_TRUE(url) << url.error();
  // The address is /recording-files/, the route's token, then the file name; the route resolves
  // the name back into the folder and serves .m4a as audio/mp4.
  EXPECT_EQ(*url, Json("/recording-files/" + route->token + "/a1b2.m4a"));
  EXPECT_EQ(route->resolve("a1b2.m4a"), dir_ / "a1b2.m4a");
  EXPECT_EQ(route->content_type(dir_ / "a1b2.m4a"), "audio/mp4");

  write_file(root_ / "secret.txt", "secret");
  EXPECT_EQ(call("recording_file_url", {{"filePath", (root_ / "secret.txt").string()}}).error(),
            "Invalid file path");
  // A name that climbs out of the folder resolves to nothing.
  EXPECT_EQ(route->resolve("../secret.txt"), std::nullopt);
  const std::string missing = (dir_ / "gone.m4a").string();
  EXPECT_EQ(call("recording_file_url", {{"filePath", missing}}).error(),
            "Failed to read " + missing + ": No such file or directory");
}

// Reading a missing file is an error, but deleting one succeeds with null.
TEST_F(RecordingFiles, MissingFilesReadAsErrorsAndDeleteAsSuccess) {
  ASSERT_TRUE(call("read_recordings_index"));
  const std::string missing = (dir_ / "gone.m4a").string();
  EXPECT_EQ(call("read_recording_file", {{"filePath", missing}}).error(),
            "Failed to read " + missing + ": No such file or directory");
  auto deleted = call("delete_recording_file", {{"filePath", missing}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());

  write_file(dir_ / "x.m4a", "data");
  ASSERT_TRUE(call("delete_recording_file", {{"filePath", (dir_ / "x.m4a").string()}}));
  EXPECT_FALSE(file_exists(dir_ / "x.m4a"));
}

TEST_F(RecordingFiles, PathsLeavingTheDirectoryAreRefused) {
  ASSERT_TRUE(call("read_recordings_index"));
  const fs::path outside = root_ / "secret.txt";
  write_file(outside, "secret");
  fs::create_directory(root_ / "elsewhere");
  write_file(root_ / "elsewhere" / "x.m4a", "x");
  fs::create_symlink(outside, dir_ / "link.m4a");
  fs::create_directory_symlink(root_ / "elsewhere", dir_ / "linkdir");
  fs::create_directory(dir_ / "folder");

  struct Case {
    std::string path;
    std::string read_error;
    std::string delete_error;
  };
  const std::string invalid = "Invalid file path";
  const std::string folder = (dir_ / "folder").string();
  // Climbing out with .., absolute and relative paths outside, the empty path, the folder itself,
  // a symlinked file and a file reached through a symlinked directory are all refused; a real
  // subfolder is refused by the read and delete themselves.
  const std::vector<Case> cases{
      {(dir_ / ".." / "secret.txt").string(), invalid, invalid},
      {(dir_ / ".." / ".." / "com.norvane.desktop" / "x").string(), invalid, invalid},
      {outside.string(), invalid, invalid},
      {"/etc/passwd", invalid, invalid},
      {"secret.txt", invalid, invalid},  // relative to the working directory
      {"", invalid, invalid},
      {dir_.string(), invalid, invalid},
      {dir_.string() + "/", invalid, invalid},
      {(dir_ / ".").string(), invalid, invalid},
      {(dir_ / "link.m4a").string(), invalid, invalid},
      {(dir_ / "linkdir" / "x.m4a").string(), invalid, invalid},
      {folder, "Failed to read " + folder + ": Is a directory",
       "Failed to delete " + folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call("read_recording_file", {{"filePath", c.path}}).error(), c.read_error);
    EXPECT_EQ(call("delete_recording_file", {{"filePath", c.path}}).error(), c.delete_error);
  }
  // None of the refused deletes removed anything.
  EXPECT_TRUE(file_exists(outside));
  EXPECT_TRUE(file_exists(root_ / "elsewhere" / "x.m4a"));
  EXPECT_TRUE(file_exists(dir_ / "link.m4a"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

// Other users of the machine can neither list nor read recordings and their
// index, also when an older version left the folder open.
TEST_F(RecordingFiles, RecordingsAndIndexAreThisUsersAlone) {
  fs::create_directories(dir_);
  // The folder is made readable by others first; writing the index tightens it to 0700 and the
  // index to 0600.
  fs::permissions(dir_, fs::perms(0755));
  ASSERT_TRUE(call("write_recordings_index", {{"data", "[]"}}));
  struct stat info {};
  ASSERT_EQ(::stat(dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dir_ / "recordings.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(RecordingFiles, RecordingsDirIsCreatedWithParents) {
  // Called directly: it creates the folder with its missing parents and answers its path.
  auto dir = recordings_dir(app_->handle());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, dir_);
  EXPECT_TRUE(fs::is_directory(dir_));
}

}  // namespace
}  // namespace norvane::host
