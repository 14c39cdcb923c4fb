#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>
#include <utility>

#include "platform/webview/origin.h"

namespace norvane::webview::gtk {

// The origin of our own pages (the asset server), when the window shows them.
class OwnOrigin {
 public:
  void set(std::optional<Origin> origin) { origin_ = std::move(origin); }
  const std::optional<Origin>& get() const { return origin_; }

  // The view's current page is one of ours.
  bool shown_in(WebKitWebView* view) const;
  // Main-frame and sub-frame navigations stay on our own origin; links meant
  // for elsewhere go through the opener service.
  bool allows_navigation(std::string_view target) const;

 private:
  std::optional<Origin> origin_;
};

// What the page may do: navigate within our origin only, never open windows,
// download what it cannot show, and use the microphone (not the camera or the
// screen), device names, the clipboard and notifications on our own pages.
// `origin` must outlive the view.
void apply_page_policies(WebKitWebView* view, const OwnOrigin& origin);

}  // namespace norvane::webview::gtk
