// Kept apart from the tests: Xlib's macros (None, Status, Bool) clash with other headers.

#include "src/tests/e2e/window_close_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace norvane::host::e2e {

namespace {

// True only when the window's _NET_WM_PID property is a single 32-bit CARDINAL equal to `pid`.
// Windows without the property, or with any other shape, do not match.
bool window_of(Display* display, Window window, pid_t pid, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data);
  bool same = false;
  if (status == Success && data != nullptr && format == 32 && count == 1) {
    // Xlib returns 32-bit format data as an array of C long, so the value is read as unsigned
    // long, not as a 32-bit integer.
    same = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  }
  // Xlib can allocate `data` even when the checks fail, so it is freed whenever it is set.
  if (data != nullptr) XFree(data);
  return same;
}

// A window qualifies only if WM_DELETE_WINDOW is among its WM_PROTOCOLS and it is currently
// viewable (mapped, with mapped ancestors). Hidden or unmapped windows are skipped.
bool accepts_delete(Display* display, Window window, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_atom;
  XFree(protocols);
  XWindowAttributes attributes{};
  return found && XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

}  // namespace

// Scans only the direct children of the root window. Every one owned by `pid` that accepts the
// delete protocol gets the same ClientMessage a window manager sends when its close button is
// pressed.
std::expected<void, std::string> request_window_close(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected(std::string("cannot open the display"));
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols_atom = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> targets;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      if (window_of(display, children[i], pid, pid_atom) &&
          accepts_delete(display, children[i], delete_atom)) {
        targets.push_back(children[i]);
      }
    }
    // XQueryTree allocates the children list, and it is freed here after the scan.
    if (children != nullptr) XFree(children);
  }
  for (Window window : targets) {
    XEvent event{};
    // The WM_PROTOCOLS message layout: message_type is WM_PROTOCOLS, l[0] names the protocol
    // (WM_DELETE_WINDOW) and l[1] is the timestamp.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols_atom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_atom);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  // XSendEvent only queues the event; the flush pushes it to the server before the connection
  // closes.
  XFlush(display);
  XCloseDisplay(display);
  // Reported only after any sends, so an error means no window matched at all; whether the program
  // then closes is not checked here.
  if (targets.empty()) return std::unexpected("no window of process " + std::to_string(pid));
  return {};
}

}  // namespace norvane::host::e2e
