#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvane::host::services {

// Shows one desktop notification (title, body).
using NotifySender = std::function<std::expected<void, std::string>(const std::string& title,
                                                                    const std::string& body)>;

// The notification operations offered to the front end. Permission is always
// granted: the desktop has no per-application consent.
class NotificationService {
 public:
  explicit NotificationService(NotifySender sender) : sender_(std::move(sender)) {}

  // `operation` is the part after "notification." ("notify", "permission_state", ...).
  std::expected<nlohmann::json, std::string> call(std::string_view operation,
                                                  const nlohmann::json& args);

  // Every operation `call` knows.
  static const std::vector<std::string_view>& operations();

 private:
  std::expected<nlohmann::json, std::string> show(const nlohmann::json& options);

  NotifySender sender_;
  std::mutex mutex_;
  std::map<std::string, nlohmann::json> channels_;
};

}  // namespace norvane::host::services
