#pragma once

#include <chrono>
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
// Each connection to the running instance gets this long to say everything;
// several are served at once, so an idle or slow one holds up nobody.
inline constexpr auto kPeerTimeLimit = std::chrono::seconds(2);
inline constexpr std::size_t kMaxPeers = 8;

inline constexpr std::string_view kHandOverTooLong =
    "the link is too long to hand to the running Norvane (more than 64 KiB); nothing was opened";

// Why claim_single_instance made this process neither the first nor a
// finished second launch.
enum class ClaimFailure {
  NoGuard,         // the guard could not be set up: run without it
  HandOverFailed,  // another copy holds the lock: never start a second one
};

struct ClaimError {
  ClaimFailure failure;
  std::string message;
};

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
  friend std::expected<std::unique_ptr<SingleInstanceGuard>, ClaimError> claim_single_instance(
      const std::filesystem::path&, const SecondLaunch&);
  SingleInstanceGuard(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path);
  struct Peer;
  void serve();
  void accept_peer(std::vector<Peer>& peers);
  // Reads what `peer` has sent; true once it is done with (answered or dropped).
  bool read_peer(Peer& peer);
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
// handed over (the caller then exits), or an error when neither worked:
// HandOverFailed when another copy runs (the caller exits all the same).
std::expected<std::unique_ptr<SingleInstanceGuard>, ClaimError> claim_single_instance(
    const std::filesystem::path& dir, const SecondLaunch& self);

// The running process's reaction to a second launch: focus the main window,
// and forward a "norvane://" first argument as "deep-link-received".
void handle_second_launch(const SecondLaunch& launch,
                          const std::function<void()>& focus_main_window, const EmitEvent& emit);

}  // namespace norvane::host::services
