#pragma once

#include <expected>
#include <string>

#include "platform/webview/command.h"
#include "src/recorder/recorder_state.h"

namespace norvane::host {

// Notes typed during one recording stay far below this.
inline constexpr std::size_t kLargestRecordingNotes = 4u << 20;

// Keeps the page's notes and markers of the running (or paused) recording
// beside its file, replaced whole, so that they survive a crash with it.
// `data` is the page's JSON text ({"notes": [...], "flags": [...]}).
std::expected<void, std::string> write_recording_notes(RecorderState& state,
                                                       const std::string& data);

// "write_recording_notes" {"data"} → null.
void add_recording_notes_commands(webview::CommandTable& table);

}  // namespace norvane::host
