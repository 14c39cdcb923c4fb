/*
 * Enforces what the main view's page may do through WebKit signals, judged against OwnOrigin, the
 * origin the window loaded. The navigation and permission handlers read that origin through the
 * signal's data pointer, so it must stay valid for the view's life. New-window requests and view
 * creation are refused, and responses the view cannot show become downloads.
 */
#include "platform/webview/gtk/page_policies.h"

#include <cstdio>

namespace norvane::webview::gtk {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* origin = static_cast<const OwnOrigin*>(data);
  switch (type) {
    // A refused navigation is logged to standard error with its URI and ignored. Returning TRUE in
    // either case stops WebKit's default decision.
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && origin->allows_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        std::fprintf(stderr, "Norvane: navigation refused: %s\n", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // New-window requests are ignored, and on_create also returns no view, so nothing opens either
    // way.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Whatever the view cannot show is saved to the download directory.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      // FALSE leaves responses the view can show to WebKit's default handling.
      return FALSE;
    }
    default:
      return FALSE;
  }
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto* origin = static_cast<const OwnOrigin*>(data);
  bool grant = false;
  if (origin->shown_in(view)) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // Microphone only: a request that also asks for the camera or the screen is denied as a
      // whole.
      grant = webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) ||
               WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
               WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
      grant = true;
    }
  }
  // Every request is answered here and reported as handled, including those from foreign pages,
  // which are always denied.
  if (grant) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

bool OwnOrigin::shown_in(WebKitWebView* view) const {
  // With no origin known (a failure page, or before a window exists), no view counts as ours.
  if (view == nullptr || !origin_) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && has_origin(uri, *origin_);
}

bool OwnOrigin::allows_navigation(std::string_view target) const {
  // Blank and srcdoc documents are allowed even with no origin.
  if (target == "about:blank" || target == "about:srcdoc") return true;
  if (!origin_) return false;
  if (has_origin(target, *origin_)) return true;
  // Object URLs made by our own page (downloads of generated files).
  if (target.starts_with("blob:")) return has_origin(target.substr(5), *origin_);
  return false;
}

void apply_page_policies(WebKitWebView* view, const OwnOrigin& origin) {
  // GLib's data pointer is non-const. The handlers cast it back to const OwnOrigin and only read
  // it.
  auto* data = const_cast<OwnOrigin*>(&origin);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), data);
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission), data);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), nullptr);
}

}  // namespace norvane::webview::gtk
