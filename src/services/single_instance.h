#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/services/deep_link.h"

namespace norvane::host::services {

// What a second launch hands to the running process.
struct SecondLaunch {
  std::vector<std::string> args;  // its full argument vector, program path first
  std::string cwd;
};

using SecondLaunchHandler = std::function<void(SecondLaunch)>;

// Largest hand-over message accepted; anything longer is dropped.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr std::size_t kMaxHandOverArgs = 256;

// $XDG_RUNTIME_DIR/com.norvane.desktop, or a per-user folder under /tmp when
// the session has no runtime directory.
std::filesystem::path default_instance_dir();

// Message format shared by both ends (JSON {"args": [...], "cwd": "..."}).
std::string encode_hand_over(const SecondLaunch& launch);
std::optional<SecondLaunch> decode_hand_over(std::string_view message);

// Held by the first process for its lifetime: an exclusive lock plus a
// listening socket in a 0700 folder. Hand-overs are delivered on the
// listener's thread; those arriving before a handler is set are kept.
class SingleInstanceGuard {
 public:
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  void set_handler(SecondLaunchHandler handler);
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  friend std::expected<std::unique_ptr<SingleInstanceGuard>, std::string> claim_single_instance(
      const std::filesystem::path&, const SecondLaunch&);
  SingleInstanceGuard(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path);
  void serve();
  void handle_connection(int fd);
  void deliver(SecondLaunch launch);

  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::filesystem::path socket_path_;
  std::mutex mutex_;
  SecondLaunchHandler handler_;
  std::deque<SecondLaunch> pending_;
  std::thread thread_;
};

// Becomes the single instance, or hands `self` to the one already running.
// Returns the guard when this process is the first one, nullptr when it
// handed over (the caller then exits), or an error when neither worked.
std::expected<std::unique_ptr<SingleInstanceGuard>, std::string> claim_single_instance(
    const std::filesystem::path& dir, const SecondLaunch& self);

// The running process's reaction to a second launch: focus the main window,
// and forward a "norvane://" first argument as "deep-link-received".
void handle_second_launch(const SecondLaunch& launch,
                          const std::function<void()>& focus_main_window, const EmitEvent& emit);

}  // namespace norvane::host::services
