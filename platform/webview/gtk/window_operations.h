#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/webview/command.h"

namespace norvane::webview::gtk {

// The main window as its operations see it. Owned by the backend; `widget`
// is null once the window is gone.
struct MainWindow {
  struct Press {
    int button;
    int x;
    int y;
    guint32 time;
  };

  GtkWidget* widget = nullptr;
  // The last pointer press on the view: where a window drag starts.
  std::optional<Press> last_press;
  // Set by the page's own close: that close is final, never handed back.
  bool close_confirmed = false;
};

// Keeps `window.last_press` up to date; `window` must outlive the view.
void remember_presses(WebKitWebView* view, MainWindow& window);

// The "window.*" operations: the page's (dragging, minimise, maximise, close,
// ...) and the host's own (show, unminimise, focus).
void add_window_operations(CommandTable& operations, MainWindow& window);

}  // namespace norvane::webview::gtk
