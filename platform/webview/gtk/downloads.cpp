/*
 * Hooks every download the web context starts so that its file lands in the user's download
 * folder, or in the home folder when none is set, under a name that is not yet taken. The
 * context's handler connects a destination handler to each download. That handler asks
 * download_destination for the path and hands WebKit a file URI.
 */
#include "platform/webview/gtk/downloads.h"

namespace norvane::webview::gtk {

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir == nullptr) dir = g_get_home_dir();
  const std::string path = download_destination(dir, suggested);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // A path that cannot become a URI returns FALSE and leaves the choice to the signal's other
  // handlers.
  if (uri == nullptr) return FALSE;
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_in_user_folder(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

std::string download_destination(const std::string& dir, const char* suggested) {
  std::string name = suggested != nullptr ? suggested : "";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // Example: an empty or "." suggestion becomes "download", and "a/b.wav" has already become
  // "a_b.wav".
  if (name.empty() || name == "." || name == "..") name = "download";
  const auto dot = name.rfind('.');
  // dot > 0 keeps a leading-dot name such as ".notes" whole, so numbering gives ".notes (1)".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  std::string path = dir + "/" + name;
  // Tries "take (1).wav", then "take (2).wav", and so on. After 9999 tries the last candidate is
  // returned even if it is taken.
  for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && n < 10000; ++n) {
    path = dir + "/" + stem + " (" + std::to_string(n) + ")" + extension;
  }
  return path;
}

}  // namespace norvane::webview::gtk
