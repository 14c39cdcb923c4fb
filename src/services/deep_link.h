#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/bridge_contract.h"

namespace norvane::host::services {

using EmitEvent = std::function<void(std::string_view event, nlohmann::json payload)>;

inline constexpr std::string_view kDeepLinkEvent = bridge::kDeepLinkReceived;
inline constexpr std::string_view kDeepLinkScheme = "norvane://";

// Links reach this program as its first argument: at first launch that link is
// the current one; later ones come through the single-instance hand-over.
class DeepLinks {
 public:
  // Keeps argv[1] as the current link when it is one of ours.
  void set_launch_arguments(const std::vector<std::string>& args);

  // "deep_link.get_current": the links this process was opened with, or null.
  nlohmann::json get_current() const;

  // The page registered a listener for `event`: the first listener of
  // "deep-link-received" receives the launch link, once, then the links of
  // later launches that came before it.
  void page_listening(std::string_view event, const EmitEvent& emit);

  // A link a later launch handed over: sent at once when the page listens,
  // held until it does (a link clicked while the window is still starting).
  void later_launch_link(std::string link, const EmitEvent& emit);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
  bool delivered_ = false;
  bool page_listens_ = false;
  std::vector<std::string> held_;
};

// Forwards links the system opened, one event each, in order.
void forward_opened_urls(const std::vector<std::string>& urls, const EmitEvent& emit);

}  // namespace norvane::host::services
