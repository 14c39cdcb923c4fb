/*
 * Keeps one running copy of the program per user. claim_single_instance takes an exclusive flock
 * on a lock file in a private folder. The winner listens on a Unix socket beside it and returns a
 * guard whose thread serves connections. A loser connects, sends its arguments and working
 * directory as JSON, half-closes and waits for "ok". Hand-overs arriving before set_handler are
 * queued, up to a limit. The destructor wakes the thread through an eventfd, joins it, removes the
 * socket and releases the lock.
 */
#include "src/services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace norvane::host::services {
namespace {

constexpr std::string_view kDirName = "com.norvane.desktop";
constexpr std::string_view kSocketName = "instance.sock";
constexpr std::string_view kLockName = "instance.lock";
// Hand-overs beyond this many, received before a handler is set, are dropped.
constexpr std::size_t kMaxPending = 16;
// How long a second launch keeps retrying the connection while the running copy may not be
// listening yet.
constexpr auto kIoTimeout = std::chrono::seconds(2);
// The second launch waits for the answer a little longer than the running one
// gives any connection.
constexpr auto kAnswerTimeout = kPeerTimeLimit + std::chrono::seconds(3);

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Makes blocking send and recv on this socket give up after `limit`.
void set_io_timeout(int fd, std::chrono::seconds limit) {
  timeval tv{};
  tv.tv_sec = limit.count();
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // sun_path needs room for the terminating NUL, so a path as long as the field is refused.
  if (p.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// The folder must be ours and private: the socket's permissions are only as
// good as the folder's.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("cannot create " + dir.string()));
  }
  struct stat st {};
  // lstat does not follow a symlink, so a link at the folder's name fails the directory check.
  if (lstat(dir.c_str(), &st) != 0)
    return std::unexpected(errno_text("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a directory");
  if (st.st_uid != getuid()) return std::unexpected(dir.string() + " belongs to another user");
  // A folder with other permissions is narrowed to 0700 instead of refused.
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(errno_text("cannot restrict " + dir.string()));
  }
  return {};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process; partial sends are resumed.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<int, std::string> connect_to(const std::filesystem::path& path) {
  auto addr = socket_address(path);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    auto err = errno_text("connect");
    ::close(fd);
    return std::unexpected(err);
  }
  // Bounds the second launch's wait for the running copy's answer.
  set_io_timeout(fd, std::chrono::duration_cast<std::chrono::seconds>(kAnswerTimeout));
  return fd;
}

// Second process: the lock is held, so someone runs; it may still be between
// taking the lock and listening, hence the short retry.
std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path,
                                           const SecondLaunch& self) {
  // Refused before connecting, since the running side drops an oversized message without
  // answering.
  if (encode_hand_over(self).size() > kMaxHandOverBytes) {
    return std::unexpected(std::string(kHandOverTooLong));
  }
  const auto deadline = std::chrono::steady_clock::now() + kIoTimeout;
  std::expected<int, std::string> fd = std::unexpected(std::string());
  while (true) {
    fd = connect_to(socket_path);
    if (fd || std::chrono::steady_clock::now() >= deadline) break;
    // Retries every 20 ms until kIoTimeout has passed since the first attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!fd) return std::unexpected("the running instance does not answer: " + fd.error());
  const std::string message = encode_hand_over(self);
  bool ok = write_all(*fd, message);
  ::shutdown(*fd, SHUT_WR);
  char ack[2] = {};
  // MSG_WAITALL waits for both bytes or the receive timeout; anything but "ok" counts as refusal.
  ok = ok && ::recv(*fd, ack, sizeof ack, MSG_WAITALL) == 2 && ack[0] == 'o' && ack[1] == 'k';
  ::close(*fd);
  if (!ok) return std::unexpected("the running instance did not take the arguments");
  return {};
}

}  // namespace

std::filesystem::path default_instance_dir() {
  // XDG_RUNTIME_DIR is used only when it is absolute; otherwise the folder goes under /tmp with
  // the user id in its name.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime) / kDirName;
  }
  return std::filesystem::path("/tmp") / (std::string(kDirName) + "-" + std::to_string(getuid()));
}

std::string encode_hand_over(const SecondLaunch& launch) {
  nlohmann::json j = {{"args", launch.args}, {"cwd", launch.cwd}};
  // The replace handler substitutes invalid UTF-8 in arguments instead of throwing from dump.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondLaunch> decode_hand_over(std::string_view message) {
  if (message.size() > kMaxHandOverBytes) return std::nullopt;
  // With exceptions disabled, bad JSON yields a discarded value rather than a throw.
  const auto j = nlohmann::json::parse(message, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto args = j.find("args");
  const auto cwd = j.find("cwd");
  if (args == j.end() || !args->is_array() || args->size() > kMaxHandOverArgs || cwd == j.end() ||
      !cwd->is_string()) {
    return std::nullopt;
  }
  SecondLaunch launch;
  for (const auto& a : *args) {
    // One non-string argument rejects the whole message.
    if (!a.is_string()) return std::nullopt;
    launch.args.push_back(a.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

SingleInstanceGuard::SingleInstanceGuard(int lock_fd, int listen_fd, int wake_fd,
                                         std::filesystem::path socket_path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      socket_path_(std::move(socket_path)) {
  // The initializer list sets every descriptor before the thread starts using them.
  thread_ = std::thread([this] { serve(); });
}

SingleInstanceGuard::~SingleInstanceGuard() {
  const std::uint64_t one = 1;
  // Any value written makes the eventfd readable, which makes serve leave its loop.
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(lock_fd_);
}

void SingleInstanceGuard::set_handler(SecondLaunchHandler handler) {
  std::deque<SecondLaunch> backlog;
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    // The queue is taken under the lock and delivered outside it, so the handler never runs with
    // mutex_ held.
    backlog.swap(pending_);
  }
  // Early hand-overs go out on the caller's thread, in arrival order.
  for (auto& launch : backlog) deliver(std::move(launch));
}

void SingleInstanceGuard::deliver(SecondLaunch launch) {
  SecondLaunchHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      if (pending_.size() < kMaxPending) pending_.push_back(std::move(launch));
      return;
    }
    // The handler is copied so it is called after the lock is released; it runs on the thread that
    // called deliver, the serving thread for live hand-overs.
    handler = handler_;
  }
  handler(std::move(launch));
}

struct SingleInstanceGuard::Peer {
  int fd;
  std::string message;
  std::chrono::steady_clock::time_point deadline;
};

// One thread serves every connection at once, each with its own time limit:
// a peer that stays idle or trickles its bytes is dropped when its time is up,
// and others are read meanwhile.
void SingleInstanceGuard::serve() {
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  while (true) {
    fds.clear();
    // A full table leaves newcomers in the listen queue until a place frees.
    fds.push_back({listen_fd_, static_cast<short>(peers.size() < kMaxPeers ? POLLIN : 0), 0});
    // fds[0] is the listener, fds[1] the wake descriptor and fds[i + 2] peer i; the loop below
    // relies on this order.
    fds.push_back({wake_fd_, POLLIN, 0});
    auto next_deadline = std::chrono::steady_clock::time_point::max();
    for (const Peer& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      next_deadline = std::min(next_deadline, peer.deadline);
    }
    int timeout_ms = -1;
    if (!peers.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          next_deadline - std::chrono::steady_clock::now());
      // One millisecond is added so the truncated duration does not wake poll just before the
      // earliest deadline; a deadline already passed gives 1 ms.
      timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
    }
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake descriptor ends serving; remaining peers are closed after the loop.
    if (fds[1].revents != 0) break;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Peer> still;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      // A peer is closed once read_peer reports it done or its deadline has passed; otherwise it
      // is kept for the next round.
      const bool finished = fds[i + 2].revents != 0 && read_peer(peer);
      if (finished || now >= peer.deadline) {
        ::close(peer.fd);
      } else {
        still.push_back(std::move(peer));
      }
    }
    peers.swap(still);
    // Accepting comes after the peer list was rebuilt, so the new peer has no entry in this
    // round's fds.
    if (fds[0].revents & POLLIN) accept_peer(peers);
  }
  for (const Peer& peer : peers) ::close(peer.fd);
}

void SingleInstanceGuard::accept_peer(std::vector<Peer>& peers) {
  // SOCK_NONBLOCK lets read_peer drain what has arrived and return at EAGAIN instead of blocking
  // the thread.
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // Only our own user may hand over; the folder's mode says so too.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
    ::close(fd);
    return;
  }
  // Each peer's deadline starts at accept, so a slow peer cannot hold a slot past kPeerTimeLimit.
  peers.push_back({fd, {}, std::chrono::steady_clock::now() + kPeerTimeLimit});
}

bool SingleInstanceGuard::read_peer(Peer& peer) {
  char buf[4096];
  while (true) {
    const ssize_t n = ::recv(peer.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means no more data yet, so false keeps the peer waiting; any other error drops it.
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;  // failed: drop it
    if (n == 0) break;
    peer.message.append(buf, static_cast<std::size_t>(n));
    // A message over the limit is dropped without an answer.
    if (peer.message.size() > kMaxHandOverBytes) return true;
  }
  auto launch = decode_hand_over(peer.message);
  // Undecodable messages are closed unanswered, so the second launch reports that its arguments
  // were not taken.
  if (!launch) return true;
  write_all(peer.fd, "ok");
  // The answer goes out before delivery, so a slow handler does not delay the second launch.
  deliver(std::move(*launch));
  return true;
}

std::expected<std::unique_ptr<SingleInstanceGuard>, ClaimError> claim_single_instance(
    const std::filesystem::path& dir, const SecondLaunch& self) {
  auto no_guard = [](std::string message) {
    return std::unexpected(ClaimError{ClaimFailure::NoGuard, std::move(message)});
  };
  if (auto ok = ensure_private_dir(dir); !ok) return no_guard(ok.error());
  const auto socket_path = dir / kSocketName;
  const auto lock_path = dir / kLockName;

  // O_NOFOLLOW refuses a symlink at the lock path; O_CLOEXEC closes the lock descriptor across
  // exec.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return no_guard(errno_text("cannot open " + lock_path.string()));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd);
    // EWOULDBLOCK means another process holds the lock; any other failure leaves the caller
    // without a guard.
    if (err != EWOULDBLOCK)
      return no_guard("cannot lock " + lock_path.string() + ": " + std::strerror(err));
    // Someone runs: whatever happens now, this process must not become a
    // second copy.
    if (auto sent = hand_over(socket_path, self); !sent) {
      return std::unexpected(ClaimError{ClaimFailure::HandOverFailed, sent.error()});
    }
    // A null guard with no error tells the caller the arguments went to the running copy.
    return nullptr;
  }

  // We hold the lock, so any socket left behind belongs to a process that died.
  ::unlink(socket_path.c_str());
  auto addr = socket_address(socket_path);
  if (!addr) {
    ::close(lock_fd);
    return no_guard(addr.error());
  }
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    auto err = errno_text("socket");
    ::close(lock_fd);
    return no_guard(err);
  }
  // Each failure after the socket exists closes it, removes the bound path and releases the lock,
  // reading errno before those calls can change it.
  auto fail = [&](std::string what) {
    auto err = errno_text(what);
    ::close(listen_fd);
    ::unlink(socket_path.c_str());
    ::close(lock_fd);
    return std::unexpected(ClaimError{ClaimFailure::NoGuard, err});
  };
  if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return fail("bind " + socket_path.string());
  }
  // The socket is restricted to its owner as well as its folder.
  if (::chmod(socket_path.c_str(), 0600) != 0) return fail("chmod " + socket_path.string());
  if (::listen(listen_fd, static_cast<int>(kMaxPeers)) != 0) return fail("listen");
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) return fail("eventfd");
  return std::unique_ptr<SingleInstanceGuard>(
      new SingleInstanceGuard(lock_fd, listen_fd, wake_fd, socket_path));
}

void handle_second_launch(const SecondLaunch& launch,
                          const std::function<void()>& focus_main_window, const EmitEvent& emit) {
  if (focus_main_window) focus_main_window();
  // Only the first argument after the program name is checked for a deep link; the window is
  // focused either way.
  if (launch.args.size() >= 2 && launch.args[1].starts_with("norvane://") && emit) {
    emit(kDeepLinkEvent, launch.args[1]);
  }
}

}  // namespace norvane::host::services
