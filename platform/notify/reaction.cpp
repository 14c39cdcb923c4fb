/*
 * Turns a Reaction into short debug text, quoting `detail` for closed and action kinds and giving
 * "Unknown" for any other value.
 */
#include "platform/notify/notify.h"

namespace norvane::platform::notify {

std::string Reaction::debug_form() const {
  switch (kind) {
    case Kind::clicked:
      return "Click";
    case Kind::none:
      return "None";
    case Kind::closed:
      return "Closed(\"" + detail + "\")";
    case Kind::action:
      return "Action(\"" + detail + "\")";
  }
  return "Unknown";
}

}  // namespace norvane::platform::notify
