#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace norvane::webview::gtk {

// Downloads go to the user's download folder under the suggested name; the
// web view's own choice would fail when that file already exists (a
// recording downloaded twice): the new one gets a number instead.
void save_downloads_in_user_folder(WebKitWebContext* context);

// Where a download suggested as `suggested` lands in `dir`: slashes made
// harmless, an empty or dot name replaced, " (n)" before the extension while
// the name is taken.
std::string download_destination(const std::string& dir, const char* suggested);

}  // namespace norvane::webview::gtk
