/*
 * Registers the window.* commands on a command table and keeps the latest pointer press on the
 * view for the drag command. Each command reads the shared MainWindow when it is called, so every
 * command fails with "window not found" once the widget is gone. Dragging also needs a press that
 * remember_presses recorded beforehand.
 */
#include "platform/webview/gtk/window_operations.h"

#include <string>

namespace norvane::webview::gtk {

namespace {

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<MainWindow*>(data)->last_press =
      MainWindow::Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                        static_cast<int>(event->y_root), event->time};
  // FALSE lets the press reach the web view as usual; only a copy is kept.
  return FALSE;
}

}  // namespace

void remember_presses(WebKitWebView* view, MainWindow& window) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), &window);
}

void add_window_operations(CommandTable& ops, MainWindow& main) {
  // main is captured by reference, so the table's commands must not outlive the MainWindow.
  auto with_window = [&main](auto action) {
    return [&main, action](const Invocation&) -> CommandResult {
      // The check runs on each call, not at registration, because the window is created and
      // destroyed after these commands are added.
      if (main.widget == nullptr) return std::unexpected(std::string("window not found"));
      return action(GTK_WINDOW(main.widget));
    };
  };
  ops.add("window.start_dragging", with_window([&main](GtkWindow* window) -> CommandResult {
            // A drag asked for before any press on the view gets an error instead of starting from
            // nowhere.
            if (!main.last_press)
              return std::unexpected(std::string("no pointer press to drag from"));
            // The root coordinates and timestamp of the recorded press are handed to GTK as the
            // origin of the move.
            gtk_window_begin_move_drag(window, main.last_press->button, main.last_press->x,
                                       main.last_press->y, main.last_press->time);
            return nlohmann::json();
          }));
  ops.add("window.minimize", with_window([](GtkWindow* window) -> CommandResult {
            gtk_window_iconify(window);
            return nlohmann::json();
          }));
  ops.add("window.maximize", with_window([](GtkWindow* window) -> CommandResult {
            gtk_window_maximize(window);
            return nlohmann::json();
          }));
  ops.add("window.toggle_maximize", with_window([](GtkWindow* window) -> CommandResult {
            if (gtk_window_is_maximized(window)) {
              gtk_window_unmaximize(window);
            } else {
              gtk_window_maximize(window);
            }
            return nlohmann::json();
          }));
  ops.add("window.is_maximized", with_window([](GtkWindow* window) -> CommandResult {
            // GTK's gboolean is turned into a JSON true or false.
            return nlohmann::json(gtk_window_is_maximized(window) != FALSE);
          }));
  ops.add("window.close", with_window([&main](GtkWindow* window) -> CommandResult {
            // Set before closing so that on_delete lets this close through instead of asking the
            // page again.
            main.close_confirmed = true;
            gtk_window_close(window);
            return nlohmann::json();
          }));
  // Host-side only (not in the front end's allow-list): bringing the window
  // forward after a notification click or a second launch.
  ops.add("window.show", with_window([](GtkWindow* window) -> CommandResult {
            gtk_widget_show(GTK_WIDGET(window));
            return nlohmann::json();
          }));
  ops.add("window.unminimize", with_window([](GtkWindow* window) -> CommandResult {
            gtk_window_deiconify(window);
            return nlohmann::json();
          }));
  ops.add("window.set_focus", with_window([](GtkWindow* window) -> CommandResult {
            gtk_window_present(window);
            return nlohmann::json();
          }));
}

}  // namespace norvane::webview::gtk
