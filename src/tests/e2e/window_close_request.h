#pragma once

// Asks a program's window to close the way a window manager's close button
// does: the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS.

#include <sys/types.h>

#include <expected>
#include <string>

namespace norvane::host::e2e {

// Sends the close request to every shown top-level window of process `pid`
// on $DISPLAY; an error when it has none.
std::expected<void, std::string> request_window_close(pid_t pid);

}  // namespace norvane::host::e2e
