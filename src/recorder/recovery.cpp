/*
 * Scans a recordings folder at start-up for audio files that the page's index does not list, and
 * either makes them usable again or moves them into a "damaged" subfolder. recover_recordings
 * lists the folder through one directory descriptor and splits the entries into recordings and
 * ".finishing" leftovers. It drops the names the index already holds and hands the rest to a
 * Recovery object, which judges each file with the media library and fills a RecoveryReport. The
 * report is kept in RecoveredRecordings, whose take() the page reaches through a bridge command;
 * it re-reads the index on every call, so a recovered recording keeps being offered until it is
 * saved. Files are reached only through descriptor-relative calls that do not follow links.
 */
#include "src/recorder/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

#include "platform/media_file/media_module.h"
#include "platform/media_file/recorded_file.h"
#include "platform/webview/app_handle.h"
#include "src/lib/bridge_contract.h"
#include "src/recorder/recorder.h"
#include "src/recorder/recording_notes.h"
#include "src/recorder/recordings.h"

namespace norvane::host {

namespace fs = std::filesystem;
namespace media = platform::media_file;

namespace {

constexpr std::string_view kRecordingExtension = ".m4a";
constexpr std::string_view kFinishingSuffix = ".finishing";

// Turns an errno value into the system's message for it, for log lines and report reasons.
std::string os_error_text(int error) { return std::system_category().message(error); }

// The names the recorder gives: lower-case hexadecimal nanoseconds + ".m4a".
bool is_recording_name(std::string_view name) {
  if (!name.ends_with(kRecordingExtension)) return false;
  const std::string_view digits = name.substr(0, name.size() - kRecordingExtension.size());
  // The 16-digit cap keeps the count within the 64-bit value that started_at_of parses. For
  // example, "1f.m4a" passes, "1F.m4a" fails on the upper-case digit, and ".m4a" fails because it
  // has no digits at all.
  if (digits.empty() || digits.size() > 16) return false;
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int64_t started_at_of(std::string_view name) {
  // Cuts at the first dot, then parses the hexadecimal nanoseconds and divides them down to
  // milliseconds. For example, "3b9aca00" is 1,000,000,000 ns, which gives 1000.
  const std::string_view digits = name.substr(0, name.find('.'));
  std::uint64_t nanoseconds = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds, 16);
  return static_cast<std::int64_t>(nanoseconds / 1'000'000);
}

// A regular file directly in the folder, opened without following a link and
// without waiting (a FIFO would block start-up).
std::optional<int> open_entry(int dir_fd, const std::string& name, struct stat& info) {
  // O_NOFOLLOW makes a symbolic link fail to open, so a link counts as no entry. The type is then
  // checked with fstat on the opened descriptor, which tests the object actually opened rather
  // than a name.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

std::optional<std::string> read_entry(int dir_fd, const std::string& name, std::size_t limit) {
  struct stat info {};
  const auto fd = open_entry(dir_fd, name, info);
  if (!fd) return std::nullopt;
  std::string bytes;
  // A file larger than `limit` is never read, but its descriptor is still closed before the
  // nullopt below.
  if (static_cast<std::size_t>(info.st_size) <= limit) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(*fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error stops the loop. The resize that follows keeps only the bytes
      // read, so a file that shrank meanwhile yields a shorter string.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(*fd);
  if (static_cast<std::size_t>(info.st_size) > limit) return std::nullopt;
  return bytes;
}

// The file names of the recordings the index holds. The host otherwise keeps
// the index opaque; here it only looks for the paths the page saved.
// Nothing when there is no index, or one the page could not read either.
std::set<std::string> indexed_names(int dir_fd,
                                    const std::function<void(const std::string&)>& log) {
  std::set<std::string> names;
  struct stat info {};
  // A missing index returns the empty set without a log line. Only an index that exists but cannot
  // be used is reported below.
  if (::fstatat(dir_fd, std::string(kRecordingsIndexName).c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return names;
  }
  const auto text = read_entry(dir_fd, std::string(kRecordingsIndexName), SIZE_MAX);
  // Parsing without exceptions turns bad JSON into a discarded value, which is not an array. An
  // unreadable file, broken text and a non-array therefore all reach the same log line.
  const nlohmann::json index =
      text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json(nullptr);
  if (!index.is_array()) {
    log("the recordings index cannot be read; every recording in the folder is checked");
    return names;
  }
  for (const auto& entry : index) {
    if (!entry.is_object()) continue;
    const auto file_path = entry.find("filePath");
    if (file_path == entry.end() || !file_path->is_string()) continue;
    const std::string text_path = file_path->get<std::string>();
    // Keeps only the last path component, so an entry saved with a full path still matches the
    // bare names listed from the folder.
    names.insert(fs::path(text_path).filename().string());
  }
  return names;
}

// Some process (a recording in another copy, `norvane record`) still writes
// the file: its writer holds a lock on it for as long as it does.
bool being_written(int fd) {
  // A shared lock taken without waiting succeeds unless another process holds an exclusive one.
  // Once taken, it stays held until `fd` is closed. EWOULDBLOCK means another process holds a
  // conflicting lock; any other failure counts as not being written.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// Moves `name` into the "damaged" folder under the first free name. Never
// replaces anything there; never follows a link in place of the folder.
std::expected<fs::path, std::string> move_to_damaged(int dir_fd, const fs::path& dir,
                                                     const std::string& name) {
  const std::string folder(kDamagedFolder);
  // EEXIST is accepted so an existing "damaged" folder is reused. A new one is created with mode
  // 0700.
  if (::mkdirat(dir_fd, folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(os_error_text(errno));
  }
  const int damaged_fd =
      ::openat(dir_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (damaged_fd < 0) return std::unexpected(os_error_text(errno));
  // Splits at the first dot so the counter goes before every suffix. For example,
  // "1f.m4a.finishing" is tried next as "1f-2.m4a.finishing".
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string rest = dot == std::string::npos ? "" : name.substr(dot);
  // Tries the name itself, then "-2" up to "-99". Any error other than an existing target ends the
  // search early.
  for (int n = 1; n < 100; ++n) {
    const std::string target = n == 1 ? name : stem + "-" + std::to_string(n) + rest;
    int moved = ::renameat2(dir_fd, name.c_str(), damaged_fd, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // File systems without the no-replace rename: a hard link refuses an
      // existing name as well.
      moved = ::linkat(dir_fd, name.c_str(), damaged_fd, target.c_str(), 0);
      // The source is unlinked only after the link succeeded, so the file keeps at least one name
      // throughout.
      if (moved == 0) ::unlinkat(dir_fd, name.c_str(), 0);
    }
    if (moved == 0) {
      ::fsync(damaged_fd);
      ::close(damaged_fd);
      return dir / folder / target;
    }
    if (errno != EEXIST) break;
  }
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  ::close(damaged_fd);
  return std::unexpected(os_error_text(error));
}

// Missing, oversized, unparsable and non-object notes all become null, which the report carries as
// is.
nlohmann::json notes_of(int dir_fd, const std::string& recording) {
  const auto text = read_entry(dir_fd, notes_file_name(recording), kLargestRecordingNotes);
  if (!text) return nullptr;
  auto notes = nlohmann::json::parse(*text, nullptr, false);
  if (!notes.is_object()) return nullptr;
  return notes;
}

// Judges the leftover files one by one and collects the outcomes in `report`. indexed_ must be
// filled before run, because handle_finishing consults it. log_ is kept by reference, so the
// caller's function must outlive the object.
class Recovery {
 public:
  Recovery(const fs::path& dir, int dir_fd, const std::function<void(const std::string&)>& log)
      : dir_(dir), dir_fd_(dir_fd), log_(log) {}

  // Leftovers are handled first, and each one marks its recording as handled so the second loop
  // skips it. For example, "1f.m4a.finishing" keeps "1f.m4a" from being judged twice.
  void run(const std::vector<std::string>& recordings, const std::vector<std::string>& finishing) {
    // Without the media library no file can be judged: none is set aside.
    if (auto media = media::media_module(); !media) {
      log_("left the recordings as they are: " + media.error());
      return;
    }
    std::set<std::string> handled;
    for (const std::string& leftover : finishing) {
      handle_finishing(leftover);
      handled.insert(leftover.substr(0, leftover.size() - kFinishingSuffix.size()));
    }
    for (const std::string& name : recordings) {
      if (!handled.contains(name)) handle_recording(name);
    }
  }

  RecoveryReport report;

 private:
  // A stop died while rewriting: the recording itself is still the
  // fragmented file, and the half-written copy beside it is of no use.
  void handle_finishing(const std::string& leftover) {
    const std::string name = leftover.substr(0, leftover.size() - kFinishingSuffix.size());
    struct stat info {};
    const auto fd = open_entry(dir_fd_, name, info);
    if (fd) {
      // Only a test: the descriptor is closed right after. A stop still holding the recording
      // means the leftover is still in use.
      const bool busy = being_written(*fd);
      ::close(*fd);
      if (busy) return;  // that stop is still running
      // The recording inspects as valid, so the partial rewrite beside it is deleted; the
      // recording itself is never deleted.
      const auto found = media::inspect_recorded_file((dir_ / name).string());
      if (found) {
        ::unlinkat(dir_fd_, leftover.c_str(), 0);
        log_("removed the unfinished rewrite " + (dir_ / leftover).string() +
             " beside the intact recording");
        // The list given to run excludes indexed names, but a leftover's recording may be indexed,
        // hence the check here.
        if (!indexed_.contains(name)) handle_recording(name);
        return;
      }
      // The unreadable recording gets its own verdict (set aside unless indexed), and the leftover
      // is set aside as well rather than deleted.
      if (!indexed_.contains(name)) handle_recording(name);
      set_aside(leftover, "the rewrite was cut off and the recording beside it holds no audio");
      return;
    }
    // The recording itself is gone: the copy may be all there is.
    const auto found = media::inspect_recorded_file((dir_ / leftover).string());
    // Only a rewrite that inspects as complete takes the missing recording's name.
    // RENAME_NOREPLACE keeps a file that appeared under that name meanwhile from being
    // overwritten.
    if (found && !found->interrupted &&
        ::renameat2(dir_fd_, leftover.c_str(), dir_fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
      log_("took the finished rewrite " + (dir_ / leftover).string() + " as the recording");
      if (!indexed_.contains(name)) handle_recording(name);
      return;
    }
    // When `found` holds a value, the rewrite was interrupted or the rename failed. Either way it
    // is set aside as a rewrite without its recording.
    set_aside(leftover, found ? "a rewrite whose recording is missing"
                              : "a rewrite that holds no audio: " + found.error());
  }

  void handle_recording(const std::string& name) {
    struct stat info {};
    const auto fd = open_entry(dir_fd_, name, info);
    if (!fd) return;  // a link, a folder, a FIFO: not ours to touch
    // Held until done, so a writer cannot start on it meanwhile.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{*fd};
    // The shared lock taken here stays held through Closer until this method returns.
    if (being_written(*fd)) {
      log_("left alone, still being recorded: " + (dir_ / name).string());
      return;
    }
    const std::string path = (dir_ / name).string();
    // An empty file is set aside without asking the media library.
    if (info.st_size == 0) {
      set_aside(name, "an empty file");
      return;
    }
    auto found = media::inspect_recorded_file(path);
    if (!found) {
      set_aside(name, found.error());
      return;
    }
    if (found->interrupted) {
      // The interrupted file is rewritten in place. If that fails, it is still reported, with
      // was_interrupted set.
      if (auto finished = media::finish_interrupted_recording(path, *found); !finished) {
        // Still playable as it is; the page gets it all the same.
        log_("could not rewrite " + path + " (" + finished.error() + "); kept as it was");
      }
    }
    RecoveredRecording recovered;
    recovered.file_path = path;
    // The duration comes from the inspection made before any rewrite.
    recovered.ms_duration = found->milliseconds();
    recovered.mime_type = std::string(kRecordingMimeType);
    recovered.started_at = started_at_of(name);
    recovered.was_interrupted = found->interrupted;
    recovered.notes = notes_of(dir_fd_, name);
    log_(std::string(found->interrupted ? "recovered the interrupted recording "
                                        : "recovered the recording finished without the page ") +
         path + " (" + std::to_string(recovered.ms_duration) + " ms)");
    report.recovered.push_back(std::move(recovered));
  }

  // Moves `name` into the "damaged" folder and records it in the report with the reason. When the
  // move fails, the file is still reported with an empty moved_to, so the page learns of it either
  // way.
  void set_aside(const std::string& name, const std::string& reason) {
    auto moved = move_to_damaged(dir_fd_, dir_, name);
    if (!moved) {
      log_("could not set " + (dir_ / name).string() + " aside (" + moved.error() + "): " + reason);
      report.set_aside.push_back({name, "", reason});
      return;
    }
    log_("set aside " + (dir_ / name).string() + " in " + moved->string() + ": " + reason);
    // Its notes go with it.
    if (name.ends_with(kRecordingExtension)) {
      struct stat info {};
      const std::string notes = notes_file_name(name);
      // Notes are moved only when they are a regular file. A failed move of the notes is ignored
      // and does not change the report.
      if (::fstatat(dir_fd_, notes.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(info.st_mode)) {
        (void)move_to_damaged(dir_fd_, dir_, notes);
      }
    }
    report.set_aside.push_back({name, moved->string(), reason});
  }

 public:
  std::set<std::string> indexed_;

 private:
  fs::path dir_;
  int dir_fd_;
  const std::function<void(const std::string&)>& log_;
};

}  // namespace

// "interrupted" is the key the page reads for was_interrupted. Null notes are written as null.
void to_json(nlohmann::json& json, const RecoveredRecording& recording) {
  json = nlohmann::json{
      {"file_path", recording.file_path},         {"ms_duration", recording.ms_duration},
      {"mime_type", recording.mime_type},         {"started_at", recording.started_at},
      {"interrupted", recording.was_interrupted}, {"notes", recording.notes}};
}

void to_json(nlohmann::json& json, const SetAsideRecording& file) {
  json = nlohmann::json{
      {"file_name", file.file_name}, {"moved_to", file.moved_to}, {"reason", file.reason}};
}

RecoveryReport recover_recordings(const fs::path& dir,
                                  const std::function<void(const std::string&)>& log) {
  // A folder that cannot be opened yields an empty report with no log line.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return {};  // no recordings folder yet: nothing to bring back
  // The listing works on a duplicate, so closedir leaves dir_fd open for the work below.
  DIR* listing = ::fdopendir(::dup(dir_fd));
  if (listing == nullptr) {
    ::close(dir_fd);
    return {};
  }
  std::vector<std::string> recordings;
  std::vector<std::string> finishing;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    // Some file systems report DT_UNKNOWN, so those entries are kept. open_entry checks their real
    // type later.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (is_recording_name(name)) {
      recordings.emplace_back(name);
    } else if (name.ends_with(kFinishingSuffix) &&
               is_recording_name(name.substr(0, name.size() - kFinishingSuffix.size()))) {
      finishing.emplace_back(name);
    }
  }
  ::closedir(listing);
  // Sorting fixes the handling order. For names of equal length, name order is start-time order.
  std::sort(recordings.begin(), recordings.end());

  Recovery recovery(dir, dir_fd, log);
  recovery.indexed_ = indexed_names(dir_fd, log);
  std::erase_if(recordings,
                [&](const std::string& name) { return recovery.indexed_.contains(name); });
  // When nothing is left to judge, run is skipped, so the media library is never loaded.
  if (!recordings.empty() || !finishing.empty()) recovery.run(recordings, finishing);
  ::close(dir_fd);
  return std::move(recovery.report);
}

// Files set aside are handed over only once, by exchanging the list for an empty one. Recovered
// recordings stay and are filtered again on each call.
RecoveryReport RecoveredRecordings::take() {
  std::lock_guard lock(mutex_);
  RecoveryReport taken;
  taken.set_aside = std::exchange(report_.set_aside, {});
  if (report_.recovered.empty()) return taken;
  std::set<std::string> indexed;
  // The index is re-read on every call. If the folder cannot be opened, `indexed` stays empty, and
  // only recordings whose file is gone are dropped.
  if (const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    indexed = indexed_names(dir_fd, [](const std::string&) {});
    ::close(dir_fd);
  }
  std::erase_if(report_.recovered, [&](const RecoveredRecording& recording) {
    const fs::path path(recording.file_path);
    std::error_code error;
    // exists with an error code returns false on error, so a path that cannot be checked is
    // dropped as well.
    return indexed.contains(path.filename().string()) || !fs::exists(path, error);
  });
  // Copied, not moved, so the same recordings are offered to the next page that asks.
  taken.recovered = report_.recovered;
  return taken;
}

std::shared_ptr<RecoveredRecordings> recover_recordings_at_start(std::string_view identifier) {
  auto base = webview::app_data_dir_for(identifier);
  // With no data folder, the state is empty and take() always returns an empty report.
  if (!base) return std::make_shared<RecoveredRecordings>();
  const fs::path dir = *base / "recordings";
  auto report = recover_recordings(
      dir, [](const std::string& line) { std::fprintf(stderr, "Norvane: %s\n", line.c_str()); });
  return std::make_shared<RecoveredRecordings>(std::move(report), dir);
}

void add_recovery_commands(webview::CommandTable& table) {
  table.add(std::string(bridge::kTakeRecoveredRecordings),
            [](const webview::Invocation& call) -> webview::CommandResult {
              RecoveredRecordings* state = call.app().state<RecoveredRecordings>();
              // When the application holds no RecoveredRecordings, the page gets two empty lists.
              RecoveryReport report = state != nullptr ? state->take() : RecoveryReport{};
              return webview::Json{{bridge::kRecordings, report.recovered},
                                   {bridge::kSetAside, report.set_aside}};
            });
}

}  // namespace norvane::host
