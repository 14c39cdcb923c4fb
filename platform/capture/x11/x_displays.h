#pragma once

#include "platform/capture/screen_capture.h"

namespace norvane::platform::capture::x11 {

// The monitors of the graphical session, the primary one first.
std::expected<ShareableContent, std::string> query_displays();

}  // namespace norvane::platform::capture::x11
