#include <libnotify/notify.h>

#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/notify/notify.h"

namespace norvane::platform::notify {
namespace {

using Answer = std::expected<Reaction, std::string>;

constexpr const char* kDesktopEntry = "norvane";

// One notification waiting for its answer.
struct Pending {
  std::promise<Answer> promise;
  bool answered = false;

  void answer(Answer value) {
    if (answered) return;
    answered = true;
    promise.set_value(std::move(value));
  }
};

struct ShowRequest {
  Notification notification;
  std::string application;
  std::shared_ptr<Pending> pending;
};

Reaction reaction_for_close(gint reason) {
  // Reasons of the desktop notification protocol.
  switch (reason) {
    case 1:
      return {Reaction::Kind::none, {}};  // expired without the user doing anything
    case 2:
      return {Reaction::Kind::closed, "dismissed by the user"};
    case 3:
      return {Reaction::Kind::closed, "closed by the application"};
    default:
      return {Reaction::Kind::closed, "closed for reason " + std::to_string(reason)};
  }
}

// libnotify keeps one process-wide D-Bus proxy without locking, and that proxy
// delivers the daemon's signals to the main context that was current on the
// thread that created it. So every libnotify call happens on one thread that
// owns its own GMainContext and loop; callers post a request there and wait for
// their notification's answer.
class LibnotifyNotifier final : public Notifier {
 public:
  std::expected<void, std::string> set_application(std::string_view application_id) override {
    if (application_id.empty()) return std::unexpected(std::string("empty application id"));
    std::lock_guard lock(mutex_);
    application_ = std::string(application_id);
    return {};
  }

  Answer send_and_wait(const Notification& notification) override {
    auto pending = std::make_shared<Pending>();
    auto future = pending->promise.get_future();
    {
      std::lock_guard lock(mutex_);
      if (auto started = ensure_thread(); !started) return std::unexpected(started.error());
      auto* request = new ShowRequest{notification, application_, pending};
      g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &LibnotifyNotifier::show_on_loop,
                                 request,
                                 [](gpointer data) { delete static_cast<ShowRequest*>(data); });
    }
    return future.get();
  }

 private:
  std::expected<void, std::string> ensure_thread() {
    if (context_ != nullptr) return {};
    GMainContext* context = g_main_context_new();
    try {
      std::thread([context] {
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);  // for the life of the process
      }).detach();
    } catch (const std::system_error&) {
      g_main_context_unref(context);
      return std::unexpected(std::string("failed to spawn the notification service thread"));
    }
    context_ = context;
    return {};
  }

  // Runs on the service thread.
  static gboolean show_on_loop(gpointer data) {
    const auto* request = static_cast<ShowRequest*>(data);
    const std::string application =
        request->application.empty() ? std::string("norvane") : request->application;
    if (!notify_is_initted()) {
      if (!notify_init(application.c_str())) {
        request->pending->answer(std::unexpected(std::string("libnotify failed to initialise")));
        return G_SOURCE_REMOVE;
      }
    } else {
      notify_set_app_name(application.c_str());
    }

    NotifyNotification* shown = notify_notification_new(
        request->notification.title.c_str(), request->notification.message.c_str(), nullptr);
    // The handler owns a reference to the pending answer until the
    // notification object goes away.
    auto* holder = new std::shared_ptr<Pending>(request->pending);
    g_object_set_data_full(G_OBJECT(shown), "norvane-pending", holder,
                           [](gpointer p) { delete static_cast<std::shared_ptr<Pending>*>(p); });
    notify_notification_add_action(shown, "default", "Ouvrir", &LibnotifyNotifier::on_action,
                                   holder, nullptr);
    // Silent, and attributed to the installed desktop entry (packaging/norvane.desktop)
    // so that the desktop shows the application's name and icon.
    notify_notification_set_hint(shown, "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(kDesktopEntry));
    g_signal_connect(shown, "closed", G_CALLBACK(&LibnotifyNotifier::on_closed), holder);

    GError* error = nullptr;
    if (!notify_notification_show(shown, &error)) {
      request->pending->answer(
          std::unexpected(std::string(error != nullptr ? error->message : "unknown error")));
      g_clear_error(&error);
      g_object_unref(shown);
    }
    // Otherwise the reference is dropped once the notification is closed.
    return G_SOURCE_REMOVE;
  }

  static void on_action(NotifyNotification* /*shown*/, char* action, gpointer data) {
    auto& pending = *static_cast<std::shared_ptr<Pending>*>(data);
    const std::string key = action != nullptr ? action : "";
    if (key == "default") {
      pending->answer(Reaction{Reaction::Kind::clicked, {}});
    } else {
      pending->answer(Reaction{Reaction::Kind::action, key});
    }
  }

  static void on_closed(NotifyNotification* shown, gpointer data) {
    auto& pending = *static_cast<std::shared_ptr<Pending>*>(data);
    pending->answer(reaction_for_close(notify_notification_get_closed_reason(shown)));
    // Not inside the signal emission: the object must outlive its handlers.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer object) {
          g_object_unref(object);
          return G_SOURCE_REMOVE;
        },
        shown, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
  }

  std::mutex mutex_;
  std::string application_;
  GMainContext* context_ = nullptr;
};

}  // namespace

std::shared_ptr<Notifier> make_system_notifier() {
  // libnotify's state is process-wide, so is its service thread.
  static const auto instance = std::make_shared<LibnotifyNotifier>();
  return instance;
}

}  // namespace norvane::platform::notify
