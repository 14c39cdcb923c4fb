/*
 * Serves the front end's notification operations by name. call dispatches on the operation:
 * permission queries always report granted, and "notify", "show" and "batch" go through show,
 * which checks title and body and hands them to the injected sender. Channels are only recorded,
 * in a map guarded by the mutex. Scheduling, listing and listener operations succeed without doing
 * anything.
 */
#include "src/services/notifications.h"

#include <algorithm>

namespace norvane::host::services {
namespace {

// Accepts both {"options": {...}} and the options given directly; an "options" value that is not
// an object is ignored and the outer object is used.
const nlohmann::json& options_of(const nlohmann::json& args) {
  if (auto it = args.find("options"); it != args.end() && it->is_object()) return *it;
  return args;
}

}  // namespace

// These names mirror the tests in `call`; a name present in only one of the two is either never
// offered or answered as unknown.
const std::vector<std::string_view>& NotificationService::operations() {
  static const std::vector<std::string_view> ops = {"is_permission_granted",
                                                    "request_permission",
                                                    "permission_state",
                                                    "check_permissions",
                                                    "request_permissions",
                                                    "notify",
                                                    "show",
                                                    "batch",
                                                    "cancel",
                                                    "cancel_all",
                                                    "get_pending",
                                                    "get_active",
                                                    "remove_active",
                                                    "remove_all_active",
                                                    "register_action_types",
                                                    "register_listener",
                                                    "remove_listener",
                                                    "create_channel",
                                                    "delete_channel",
                                                    "list_channels"};
  return ops;
}

std::expected<nlohmann::json, std::string> NotificationService::show(
    const nlohmann::json& options) {
  // get_ptr answers null for a value that is not a string.
  const auto title = options.find("title");
  const std::string* title_text =
      title == options.end() ? nullptr : title->get_ptr<const std::string*>();
  // A missing title and a non-string title both end here; an empty string is accepted.
  if (title_text == nullptr) {
    return std::unexpected("invalid notification: `title` must be a string");
  }
  std::string body;
  // A missing or null body becomes an empty string; any other non-string value is an error.
  if (auto b = options.find("body"); b != options.end() && !b->is_null()) {
    const std::string* body_text = b->get_ptr<const std::string*>();
    if (body_text == nullptr) {
      return std::unexpected("invalid notification: `body` must be a string");
    }
    body = *body_text;
  }
  // Validation comes first, so bad input is reported even when no sender was given.
  if (!sender_) return std::unexpected("notifications are unavailable");
  // The sender's error text is passed on unchanged; success answers JSON null.
  if (auto sent = sender_(*title_text, body); !sent) return std::unexpected(sent.error());
  return nullptr;
}

std::expected<nlohmann::json, std::string> NotificationService::call(std::string_view operation,
                                                                     const nlohmann::json& args) {
  // Any non-object argument is treated as an empty object, so the lookups below work on arrays and
  // scalars too.
  const nlohmann::json& a = args.is_object() ? args : nlohmann::json::object();
  if (operation == "is_permission_granted") return true;
  if (operation == "request_permission" || operation == "permission_state") return "granted";
  if (operation == "check_permissions" || operation == "request_permissions") {
    return nlohmann::json{{"display", "granted"}};
  }
  if (operation == "notify" || operation == "show") return show(options_of(a));
  if (operation == "batch") {
    auto list = a.find("notifications");
    if (list == a.end() || !list->is_array()) {
      return std::unexpected("invalid notification batch: `notifications` must be an array");
    }
    for (const auto& n : *list) {
      if (!n.is_object()) return std::unexpected("invalid notification: not an object");
      // The first invalid or failing notification ends the batch with its error; those before it
      // have already been shown.
      if (auto shown = show(n); !shown) return shown;
    }
    return nullptr;
  }
  // Notifications are shown at once and never scheduled, and the desktop does
  // not let us list or withdraw shown ones: nothing is pending or active.
  if (operation == "get_pending" || operation == "get_active") return nlohmann::json::array();
  if (operation == "cancel" || operation == "cancel_all" || operation == "remove_active" ||
      operation == "remove_all_active" || operation == "register_action_types" ||
      operation == "register_listener" || operation == "remove_listener") {
    return nullptr;
  }
  if (operation == "create_channel") {
    auto id = a.find("id");
    if (id == a.end() || !id->is_string())
      return std::unexpected("invalid channel: `id` must be a string");
    // Every access to channels_ takes mutex_.
    std::lock_guard lock(mutex_);
    // The whole argument object is stored as the channel; creating an existing id replaces it.
    channels_[id->get<std::string>()] = a;
    return nullptr;
  }
  if (operation == "delete_channel") {
    auto id = a.find("id");
    if (id == a.end() || !id->is_string())
      return std::unexpected("invalid channel: `id` must be a string");
    std::lock_guard lock(mutex_);
    // Deleting an unknown id is not an error.
    channels_.erase(id->get<std::string>());
    return nullptr;
  }
  if (operation == "list_channels") {
    std::lock_guard lock(mutex_);
    auto list = nlohmann::json::array();
    // std::map keeps channels in id order, so the list comes back sorted by id.
    for (const auto& [id, channel] : channels_) list.push_back(channel);
    return list;
  }
  return std::unexpected("unknown notification operation: " + std::string(operation));
}

}  // namespace norvane::host::services
