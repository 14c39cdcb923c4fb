/*
 * Gives the page controlled access to the recordings directory: reading a file as base64, deleting
 * a file together with its notes, reading, atomically replacing and setting aside the index, and
 * building route URLs that stream files. Each path the page sends passes through checked_path,
 * which resolves links and accepts only entries strictly inside the canonical directory. Reads
 * then use open_regular, which refuses anything but a regular file and never blocks. Writes go
 * through replace_file_atomically, where a synced temporary file and a rename make the change
 * all-or-nothing. The commands only look the directory up, while the index functions use
 * recordings_dir, which creates the directory and makes it private.
 */
#include "src/recorder/recordings.h"

#include "src/lib/base64.h"
#include "src/lib/bridge_contract.h"
#include "src/lib/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

namespace norvane::host {

namespace fs = std::filesystem;

namespace {

// Turns an errno value into the system's message, the text carried by most errors returned here.
std::string os_error_text(int error) { return std::system_category().message(error); }

constexpr std::string_view kNotARegularFile = "Not a regular file";

// Best effort: a directory that cannot be opened is skipped and the fsync result is ignored.
// Syncing makes a rename or unlink inside the directory reach the disk.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Loops because write may accept fewer bytes than asked, and retries interrupted calls. On false,
// errno still holds the cause, which callers read.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A descriptor of the regular file at `path`, opened without following a
// final symbolic link. The open does not wait (a FIFO planted in the folder
// would block the window until someone writes to it) and what was opened is
// checked before anyone reads. Errors are the operating system's texts.
std::expected<int, std::string> open_regular(const fs::path& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A directory gives the system's EISDIR text. Any other non-regular type, such as a FIFO,
    // socket or device, gets the fixed text.
    return std::unexpected(S_ISDIR(info.st_mode) ? os_error_text(EISDIR)
                                                 : std::string(kNotARegularFile));
  }
  return fd;
}

// Whole-file read of a regular file.
std::expected<std::string, std::string> read_all(const fs::path& path) {
  struct stat info {};
  auto opened = open_regular(path, info);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::string bytes;
  // st_size only sizes the first reservation. The loop reads to end of file, so a file that
  // changes size meanwhile is still read whole.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      // An interrupted read is retried. Any other error closes the descriptor and returns its
      // text.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Compares whole components as a prefix: "/a/b/c" is within "/a/b", but "/a/bc" is not, since "bc"
// differs from "b". A path equal to outer also counts as within, so callers that need strictly
// inside must check equality themselves.
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator of `outer`
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Where a front-end path really leads, when it stays strictly inside the
// recordings directory: the canonical parent joined with the last name (so a
// final link is opened as a link, never followed). Every link on the way,
// including a final one, is resolved before comparing, so a link planted in
// the directory cannot lead elsewhere.
std::optional<fs::path> checked_path(const fs::path& dir, const std::string& file_path) {
  if (file_path.empty()) return std::nullopt;
  std::error_code error;
  const fs::path canonical_dir = fs::canonical(dir, error);
  if (error) return std::nullopt;

  fs::path given = fs::path(file_path);
  // A relative path is taken against the process's working directory, not against dir.
  if (given.is_relative()) given = fs::current_path(error) / given;
  if (error) return std::nullopt;
  // Folds "." and ".." textually before any link is resolved, e.g. "/d/a/../x.m4a" becomes
  // "/d/x.m4a".
  given = given.lexically_normal();
  if (!given.has_filename()) given = given.parent_path();  // "dir/x/" names "dir/x"
  const fs::path name = given.filename();
  // A root alone leaves an empty name and is refused.
  if (name.empty() || name == "." || name == "..") return std::nullopt;

  // weakly_canonical resolves every link in the existing part of the parent, so a linked folder
  // inside dir that points elsewhere fails the next check.
  const fs::path parent = fs::weakly_canonical(given.parent_path(), error);
  if (error) return std::nullopt;
  // entry keeps the last name unresolved. Callers open or unlink entry, so a final link is acted
  // on as itself.
  const fs::path entry = parent / name;
  if (!is_within(parent, canonical_dir)) return std::nullopt;

  // The final name is resolved as well, so a link inside dir whose target lies outside is refused,
  // even though entry itself would not follow it.
  const fs::path target = fs::weakly_canonical(entry, error);
  if (error) return std::nullopt;
  // Refusing the directory itself makes the rule strictly inside: with dir "/d", "/d/x.m4a" passes
  // while "/d", or a link to it, fails.
  if (target == canonical_dir || !is_within(target, canonical_dir)) return std::nullopt;
  return entry;
}

}  // namespace

// `name` in `dir` holds either its old content or all of `data`, whatever
// fails on the way (full disk, crash): the text goes to a private temporary
// file beside it, reaches the disk, and only then takes the name.
std::expected<void, std::string> replace_file_atomically(const fs::path& dir, std::string_view name,
                                                         std::string_view data) {
  const fs::path target = dir / name;
  // A hidden name beside the target, with mkostemp filling the six X's to make it unique. Because
  // it sits in the same directory, the later rename stays on one file system.
  std::string temp = (dir / ("." + std::string(name) + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // Closes the descriptor and removes the temporary, so a failed write or fsync leaves the target
  // untouched.
  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(error));
  };
  // errno is read as the argument, before close and unlink inside fail can change it.
  if (!write_all(fd, data)) return fail(errno);
  // The data must be on disk before the rename; otherwise a crash could leave the name pointing at
  // empty or partial content.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(error));
  }
  // rename swaps the name in one step, so readers see either the old file or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(error));
  }
  // Syncing the directory makes the rename itself durable.
  sync_directory(dir);
  return {};
}

// Cuts at the first dot: "1a2b.m4a" gives "1a2b.notes.json", and a name with no dot is kept whole,
// so "abc" gives "abc.notes.json".
std::string notes_file_name(std::string_view recording_name) {
  const std::string_view stem = recording_name.substr(0, recording_name.find('.'));
  return std::string(stem) + ".notes.json";
}

std::expected<fs::path, std::string> recordings_dir(const webview::AppHandle& app) {
  auto base = app.app_data_dir();
  if (!base) return std::unexpected("Failed to resolve app data dir: " + base.error());
  const fs::path dir = *base / "recordings";
  std::error_code error;
  // Succeeds when the directory already exists.
  fs::create_directories(dir, error);
  if (error) return std::unexpected("Failed to create recordings dir: " + error.message());
  // Recordings are private; this also closes folders made by older versions.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected("Failed to create recordings dir: " + os_error_text(errno));
  }
  return dir;
}

std::expected<std::string, std::string> read_recording_file(const fs::path& dir,
                                                            const std::string& file_path) {
  // Every path checked_path refuses gets the same fixed text, whatever the reason.
  const auto path = checked_path(dir, file_path);
  if (!path) return std::unexpected(std::string(kInvalidFilePath));
  auto bytes = read_all(*path);
  if (!bytes) return std::unexpected("Failed to read " + file_path + ": " + bytes.error());
  return to_base64(*bytes);
}

std::expected<void, std::string> delete_recording_file(const fs::path& dir,
                                                       const std::string& file_path) {
  const auto path = checked_path(dir, file_path);
  if (!path) return std::unexpected(std::string(kInvalidFilePath));
  struct stat info {};
  // lstat, not stat, so a dangling link is still found and removed. No entry at all counts as
  // already deleted.
  if (::lstat(path->c_str(), &info) != 0) return {};
  // unlink, not remove: a directory must fail here, even an empty one.
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected("Failed to delete " + file_path + ": " + os_error_text(errno));
  }
  // The notes kept beside it while it ran go with it.
  if (path->extension() == ".m4a") {
    ::unlink((path->parent_path() / notes_file_name(path->filename().string())).c_str());
  }
  return {};
}

std::expected<std::string, std::string> read_recordings_index(const webview::AppHandle& app) {
  auto dir = recordings_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const fs::path index = *dir / kRecordingsIndexName;
  struct stat info {};
  // Any stat failure, not only a missing file, is answered with the empty list.
  if (::stat(index.c_str(), &info) != 0) return std::string("[]");
  auto text = read_all(index);
  if (!text) return std::unexpected("Failed to read recordings index: " + text.error());
  // Invalid UTF-8 is returned as an error and is not handed to the page as text.
  if (!valid_utf8(*text)) {
    return std::unexpected(
        std::string("Failed to read recordings index: stream did not contain valid UTF-8"));
  }
  return *text;
}

std::expected<void, std::string> write_recordings_index(const webview::AppHandle& app,
                                                        const std::string& data) {
  auto dir = recordings_dir(app);
  if (!dir) return std::unexpected(dir.error());
  if (auto done = replace_file_atomically(*dir, kRecordingsIndexName, data); !done) {
    return std::unexpected("Failed to write recordings index: " + done.error());
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> set_aside_recordings_index(
    const webview::AppHandle& app, std::chrono::system_clock::time_point now) {
  auto dir = recordings_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const fs::path index = *dir / kRecordingsIndexName;
  struct stat info {};
  // lstat, so a link with the index's name is itself set aside. No entry answers an empty optional
  // rather than an error.
  if (::lstat(index.c_str(), &info) != 0) return std::optional<std::string>();

  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  // The stamp has the form year-month-day-hourminutesecond in UTC, 17 characters, which fits the
  // 32-byte buffer.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &utc);
  // Tries up to 99 names: the bare stamp first, then suffixes "-2" to "-99", so several set-asides
  // in the same second do not collide.
  for (int n = 1; n < 100; ++n) {
    std::string name = "recordings.unreadable-" + std::string(stamp);
    if (n > 1) name += "-" + std::to_string(n);
    name += ".json";
    // Never replaces an earlier copy kept aside.
    if (::renameat2(AT_FDCWD, index.c_str(), AT_FDCWD, (*dir / name).c_str(), RENAME_NOREPLACE) ==
        0) {
      sync_directory(*dir);
      return std::optional<std::string>(name);
    }
    // Some file systems lack the no-replace rename; a hard link refuses an
    // existing name as well.
    if (errno == EINVAL && ::link(index.c_str(), (*dir / name).c_str()) == 0) {
      ::unlink(index.c_str());
      sync_directory(*dir);
      return std::optional<std::string>(name);
    }
    // EEXIST from either attempt means the name is taken, so the next suffix is tried. Any other
    // error ends the search.
    if (errno != EEXIST) {
      return std::unexpected("Failed to set the recordings index aside: " + os_error_text(errno));
    }
  }
  // All 99 names were taken, so the error carries the system's text for an existing file.
  return std::unexpected(std::string("Failed to set the recordings index aside: ") +
                         os_error_text(EEXIST));
}

namespace {

std::string content_type_of(const fs::path& path) {
  const std::string extension = path.extension().string();
  // Extensions are matched case-sensitively, so ".M4A" is served as application/octet-stream.
  if (extension == ".m4a" || extension == ".mp4") return "audio/mp4";
  if (extension == ".wav") return "audio/wav";
  if (extension == ".webm") return "audio/webm";
  return "application/octet-stream";
}

// Looks the directory up without creating it, unlike recordings_dir.
std::optional<fs::path> recordings_dir_of(std::string_view identifier) {
  auto base = webview::app_data_dir_for(identifier);
  if (!base) return std::nullopt;
  return *base / "recordings";
}

}  // namespace

std::shared_ptr<const webview::FileRoute> recording_file_route(std::string identifier) {
  auto route = std::make_shared<webview::FileRoute>();
  route->prefix = "/recording-files/";
  route->token = webview::new_route_token();
  // Captures the identifier by value, so the route outlives the caller's string. Each request
  // resolves the directory afresh.
  route->resolve = [identifier](std::string_view relative) -> std::optional<fs::path> {
    const auto dir = recordings_dir_of(identifier);
    if (!dir) return std::nullopt;
    // The request path is joined to the directory and passed through checked_path, so ".." parts
    // or links leading out of the directory resolve to nothing.
    return checked_path(*dir, (*dir / relative).string());
  };
  route->content_type = &content_type_of;
  return route;
}

void add_recording_file_commands(webview::CommandTable& table) {
  using webview::CommandResult;
  using webview::Invocation;
  using webview::Json;

  table.add(std::string(bridge::kReadRecordingFile), [](const Invocation& call) -> CommandResult {
    auto file_path = call.arg<std::string>(bridge::kFilePath);
    if (!file_path) return std::unexpected(file_path.error());
    // The directory is only compared against here, never created.
    auto base = call.app().app_data_dir();
    // A data directory that cannot be resolved is answered like a path outside it.
    if (!base) return std::unexpected(std::string(kInvalidFilePath));
    auto bytes = read_recording_file(*base / "recordings", *file_path);
    if (!bytes) return std::unexpected(bytes.error());
    return Json(*bytes);
  });
  table.add(std::string(bridge::kDeleteRecordingFile), [](const Invocation& call) -> CommandResult {
    auto file_path = call.arg<std::string>(bridge::kFilePath);
    if (!file_path) return std::unexpected(file_path.error());
    auto base = call.app().app_data_dir();
    if (!base) return std::unexpected(std::string(kInvalidFilePath));
    if (auto done = delete_recording_file(*base / "recordings", *file_path); !done) {
      return std::unexpected(done.error());
    }
    return Json();
  });
  table.add(std::string(bridge::kReadRecordingsIndex), [](const Invocation& call) -> CommandResult {
    auto text = read_recordings_index(call.app());
    if (!text) return std::unexpected(text.error());
    return Json(*text);
  });
  table.add(std::string(bridge::kWriteRecordingsIndex),
            [](const Invocation& call) -> CommandResult {
              auto data = call.arg<std::string>(bridge::kData);
              if (!data) return std::unexpected(data.error());
              if (auto done = write_recordings_index(call.app(), *data); !done) {
                return std::unexpected(done.error());
              }
              return Json();
            });
  table.add(std::string(bridge::kRecordingFileUrl), [](const Invocation& call) -> CommandResult {
    auto file_path = call.arg<std::string>(bridge::kFilePath);
    if (!file_path) return std::unexpected(file_path.error());
    const auto& route = call.app().config().file_route;
    const auto dir = recordings_dir_of(call.app().config().identifier);
    // Without a configured route there is no URL to give.
    if (!route || !dir) return std::unexpected(std::string(kInvalidFilePath));
    const auto path = checked_path(*dir, *file_path);
    std::error_code error;
    const fs::path canonical_dir = fs::canonical(*dir, error);
    // checked_path returns an entry under the same canonical directory, so the URL's relative part
    // can be taken against canonical_dir.
    if (!path || error) return std::unexpected(std::string(kInvalidFilePath));
    struct stat info {};
    // The file is opened and closed at once only to confirm it is a regular file now, so a missing
    // file or a directory fails here rather than later, when it is streamed.
    auto opened = open_regular(*path, info);
    if (!opened) return std::unexpected("Failed to read " + *file_path + ": " + opened.error());
    ::close(*opened);
    // For "/d/sub/x.m4a" under "/d", the route is asked for the URL of "sub/x.m4a".
    return Json(route->url_of(path->lexically_relative(canonical_dir).string()));
  });
  table.add(std::string(bridge::kSetAsideRecordingsIndex),
            [](const Invocation& call) -> CommandResult {
              auto name = set_aside_recordings_index(call.app());
              if (!name) return std::unexpected(name.error());
              // Answers JSON null when nothing was set aside, and the new name otherwise.
              return *name ? Json(**name) : Json();
            });
}

}  // namespace norvane::host
