#pragma once

#include <functional>
#include <thread>

#include "platform/webview/app_handle.h"

namespace norvane::host {

// Turns SIGINT and SIGTERM into an orderly stop request for as long as it
// lives, so that a recording in progress can be finished rather than cut off.
// A second signal ends the process the default way. One instance at a time.
class StopSignals {
 public:
  // `on_request` runs once, on a thread of this object, at the first signal.
  explicit StopSignals(std::function<void()> on_request = {});
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();  // restores the previous handlers

  bool requested() const;

 private:
  std::thread watcher_;
  bool installed_ = false;
};

// The application is ending: a recording still open is stopped and its file
// finished; the outcome is one diagnostic line.
void finish_recording_on_exit(const webview::AppHandle& app);

}  // namespace norvane::host
