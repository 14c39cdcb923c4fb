// The smallest WebKitGTK window that shows the front end, the yardstick of the
// footprint benchmark: default settings, the built front end served over
// loopback HTTP from its folder (unknown paths get index.html, as the host's
// asset server does), the host's window size, and the same start-up line as
// the host under NORVANE_STARTUP_TRACE.
// Usage: bare_window <front build folder>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/webview/process_start.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fprintf(stderr, "Norvane: page loaded %.0f ms after process start: %s\n",
               norvane::webview::ms_since_process_start(), webkit_web_view_get_uri(view));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_window <front build folder>\n");
    return 2;
  }
  const std::filesystem::path root = std::filesystem::canonical(argv[1]);
  gtk_init(&argc, &argv);

  httplib::Server server;
  server.Get(".*", [&root](const httplib::Request& request, httplib::Response& response) {
    std::filesystem::path file = std::filesystem::weakly_canonical(root / request.path.substr(1));
    if (!file.string().starts_with(root.string()) || !std::filesystem::is_regular_file(file)) {
      file = root / "index.html";
    }
    const std::string ext = file.extension().string();
    const char* type = ext == ".html"    ? "text/html"
                       : ext == ".js"    ? "text/javascript"
                       : ext == ".css"   ? "text/css"
                       : ext == ".svg"   ? "image/svg+xml"
                       : ext == ".json"  ? "application/json"
                       : ext == ".woff2" ? "font/woff2"
                                         : "application/octet-stream";
    response.set_content(read_file(file), type);
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serving([&server] { server.listen_after_bind(); });

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (g_getenv("NORVANE_STARTUP_TRACE") != nullptr) {
    std::fprintf(stderr, "Norvane: page requested %.0f ms after process start (%.0f ms of CPU)\n",
                 norvane::webview::ms_since_process_start(), norvane::webview::process_cpu_ms());
  }
  webkit_web_view_load_uri(view, ("http://localhost:" + std::to_string(port) + "/").c_str());
  gtk_widget_show_all(window);
  gtk_main();

  server.stop();
  serving.join();
  return 0;
}
