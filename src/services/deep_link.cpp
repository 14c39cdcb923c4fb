/*
 * Keeps the launch link and the links handed over by later launches under one mutex, and emits
 * them only once the page listens for the deep-link event.
 */
#include "src/services/deep_link.h"

namespace norvane::host::services {

void DeepLinks::set_launch_arguments(const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (args.size() >= 2 && args[1].starts_with(kDeepLinkScheme)) {
    current_ = args[1];
  } else {
    current_.reset();
  }
  // Resetting `delivered_` lets the new launch link be sent once again.
  delivered_ = false;
}

nlohmann::json DeepLinks::get_current() const {
  std::lock_guard lock(mutex_);
  if (!current_) return nullptr;
  return nlohmann::json::array({*current_});
}

void DeepLinks::page_listening(std::string_view event, const EmitEvent& emit) {
  if (event != kDeepLinkEvent) return;
  std::vector<std::string> links;
  {
    std::lock_guard lock(mutex_);
    // `delivered_` is set even when there is no launch link, so a launch link is sent at most
    // once.
    if (current_ && !delivered_) links.push_back(*current_);
    delivered_ = true;
    page_listens_ = true;
    links.insert(links.end(), held_.begin(), held_.end());
    held_.clear();
  }
  // Emitting outside the lock lets an emit callback call back into this object without blocking on
  // the mutex. The launch link goes first, then the held links in arrival order.
  forward_opened_urls(links, emit);
}

void DeepLinks::later_launch_link(std::string link, const EmitEvent& emit) {
  {
    std::lock_guard lock(mutex_);
    if (!page_listens_) {
      held_.push_back(std::move(link));
      return;
    }
  }
  forward_opened_urls({link}, emit);
}

void forward_opened_urls(const std::vector<std::string>& urls, const EmitEvent& emit) {
  if (!emit) return;
  for (const auto& url : urls) emit(kDeepLinkEvent, url);
}

}  // namespace norvane::host::services
