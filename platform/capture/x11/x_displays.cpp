#include "platform/capture/x11/x_displays.h"

// Xlib defines macros (Status, None, Bool...) that clash with ordinary names,
// so it stays in this file alone.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

namespace norvane::platform::capture::x11 {

std::expected<ShareableContent, std::string> query_displays() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected("cannot open the X display " +
                           std::string(name != nullptr ? name : "(DISPLAY is not set)"));
  }
  ShareableContent content;
  const Window root = DefaultRootWindow(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) != 0 &&
      XRRQueryVersion(display, &major, &minor) != 0 && (major > 1 || minor >= 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    int primary = -1;
    for (int i = 0; i < count; ++i) {
      if (monitors[i].primary != 0 && primary < 0) primary = i;
    }
    for (int n = 0; n < count; ++n) {
      // The primary monitor first, then the others in the server's order.
      const int i = n == 0 && primary >= 0 ? primary : (primary >= 0 && n <= primary ? n - 1 : n);
      const XRRMonitorInfo& m = monitors[i];
      // The monitor's first output is its stable identity; a monitor without
      // outputs is known by its name.
      const auto id = static_cast<std::uint32_t>(m.noutput > 0 ? m.outputs[0] : m.name);
      const capture::Display entry{id, static_cast<std::uint32_t>(m.width),
                                   static_cast<std::uint32_t>(m.height)};
      content.displays.push_back(entry);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  } else {
    // No RandR 1.5: the whole screen is the one display.
    const int screen = DefaultScreen(display);
    content.displays.push_back(capture::Display{
        static_cast<std::uint32_t>(root), static_cast<std::uint32_t>(DisplayWidth(display, screen)),
        static_cast<std::uint32_t>(DisplayHeight(display, screen))});
  }
  XCloseDisplay(display);
  return content;
}

}  // namespace norvane::platform::capture::x11
