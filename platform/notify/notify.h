#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace norvane::platform::notify {

struct Notification {
  std::string title;
  std::string message;
};

// How the user reacted to a notification.
struct Reaction {
  enum class Kind {
    clicked,  // the notification itself was activated
    none,     // nothing reported (for instance it expired unseen)
    closed,   // closed without activation; `detail` says why
    action,   // an action other than the default; `detail` is its key
  };
  Kind kind = Kind::none;
  std::string detail;

  // Debug form for diagnostics, for instance `Closed("dismissed by the user")`.
  std::string debug_form() const;
};

// Sends desktop notifications and waits for the user's reaction. Any thread may
// call; each call blocks until its own notification is answered.
class Notifier {
 public:
  virtual ~Notifier() = default;

  // Name the notifications appear to come from.
  virtual std::expected<void, std::string> set_application(std::string_view application_id) = 0;
  // Shows the notification and blocks until the user reacts. The error is the
  // system's text when the notification cannot be shown.
  virtual std::expected<Reaction, std::string> send_and_wait(const Notification& notification) = 0;
};

// The desktop's notification service.
std::shared_ptr<Notifier> make_system_notifier();

}  // namespace norvane::platform::notify
