#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"
#include "platform/webview/file_route.h"

namespace norvane::host {

// <app data dir>/recordings, created with its missing parents.
std::expected<std::filesystem::path, std::string> recordings_dir(const webview::AppHandle& app);

inline constexpr std::string_view kInvalidFilePath = "Invalid file path";
inline constexpr std::string_view kRecordingsIndexName = "recordings.json";

// `name` in `dir` holds either its old content or all of `data`, whatever
// fails on the way (full disk, crash). Errors are the system's texts.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& dir,
                                                         std::string_view name,
                                                         std::string_view data);

// Where the notes and markers of the recording `recording_name` ("<hex>.m4a")
// are kept while it runs: "<hex>.notes.json" beside it.
std::string notes_file_name(std::string_view recording_name);

// Base64 text of the file's bytes. Only files inside `dir` are read.
std::expected<std::string, std::string> read_recording_file(const std::filesystem::path& dir,
                                                            const std::string& file_path);
// Removes a file inside `dir`; a file already gone is a success.
std::expected<void, std::string> delete_recording_file(const std::filesystem::path& dir,
                                                       const std::string& file_path);
// The stored index text, "[]" when none is stored.
std::expected<std::string, std::string> read_recordings_index(const webview::AppHandle& app);
// Replaces the index whole: after a failure the previous text is still there.
std::expected<void, std::string> write_recordings_index(const webview::AppHandle& app,
                                                        const std::string& data);
// Renames an index the front end cannot read to
// "recordings.unreadable-<UTC date and time>.json" beside it, so that the next
// write does not destroy it. The new name, or nothing when there is no index.
std::expected<std::optional<std::string>, std::string> set_aside_recordings_index(
    const webview::AppHandle& app,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The asset-server route that streams recordings to the page: files inside
// the recordings directory of `identifier`, under a token made for this run.
std::shared_ptr<const webview::FileRoute> recording_file_route(std::string identifier);

// "read_recording_file", "delete_recording_file", "read_recordings_index",
// "write_recordings_index", "set_aside_recordings_index",
// "recording_file_url" (the page-relative address of a recording on the route).
void add_recording_file_commands(webview::CommandTable& table);

}  // namespace norvane::host
