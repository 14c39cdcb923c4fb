/*
 * Tests claim_single_instance and its hand-over socket with real processes and raw socket clients.
 * The first claim on a folder returns a guard that listens. A later claim sends its arguments and
 * working folder over the socket and gets a null guard. When an environment variable is set, the
 * test binary re-runs itself as that second launch. Recorder collects what the guard's handler
 * delivers and uses a condition variable so tests can wait for the listener's thread. Other tests
 * check modes, stale sockets, bad messages, idle peers and refused hand-overs.
 */
#include "src/services/single_instance.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "src/tests/services/test_support.h"

extern char** environ;

namespace norvane::host::services {
namespace {

using norvane::testing::TempFolder;

constexpr const char* kChildDirVar = "NORVANE_TEST_SECOND_LAUNCH_DIR";

// This test program doubles as the second launch: started with the variable
// above set, it hands its arguments to the running instance and ends before
// any test runs, the way the real program does at the start of `run`.
const bool kSecondLaunchMode = [] {
  // The variable is unset in normal runs, so the program runs its tests as usual.
  const char* dir = std::getenv(kChildDirVar);
  if (dir == nullptr) return false;
  SecondLaunch self;
  // /proc/self/cmdline ends each argument with a NUL. For "a\0b\0" the loop pushes a, then b, and
  // stops when start reaches the size; a last piece without a NUL is kept and ends the loop.
  const std::string cmdline = testing::read_text("/proc/self/cmdline");
  for (std::size_t start = 0; start < cmdline.size();) {
    const auto end = cmdline.find('\0', start);
    self.args.push_back(cmdline.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A working folder longer than the buffer leaves cwd empty.
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) self.cwd = cwd;
  // The exit status reports the outcome to the parent: 0 for a hand-over with a null guard, 3 if
  // this process became the first instance, 4 if the claim failed. _exit ends the process before
  // any test starts.
  auto claimed = claim_single_instance(dir, self);
  ::_exit(!claimed ? 4 : (*claimed ? 3 : 0));
}();

// The handler runs on the guard's thread, so every field is read and written under mutex, and each
// finished launch signals changed.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  int focused = 0;
  int handled = 0;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<SecondLaunch> launches;

  SecondLaunchHandler handler() {
    // Each launch first goes through handle_second_launch with counting focus and emit callbacks,
    // and is then stored. handled is raised last, so a waiter that sees the new count also sees
    // that launch's events.
    return [this](SecondLaunch launch) {
      handle_second_launch(
          launch,
          [this] {
            std::lock_guard lock(mutex);
            ++focused;
          },
          [this](std::string_view event, nlohmann::json payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(std::string(event), std::move(payload));
          });
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      ++handled;
      changed.notify_all();
    };
  }

  // Waits up to ten seconds for at least n handled launches; false means the deadline passed.
  bool wait_handled(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return handled >= n; });
  }
};

// Runs this test program as a second launch; returns its exit status, or -1
// when it had not ended after ten seconds.
int run_second_launch(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd) {
  // Taking c_str of the cmdline text keeps only its first NUL-terminated piece, which is this
  // program's argv[0].
  std::vector<std::string> argv_text = {testing::read_text("/proc/self/cmdline").c_str()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // The child inherits this process's environment plus the folder variable, and that variable is
  // what puts it in second-launch mode.
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildDirVar) + "=" + dir.string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in cwd, so the test can compare the working folder it hands over.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  // /proc/self/exe runs this same test binary again. A failed spawn returns -2, and a child ended
  // by a signal returns -3.
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms instead of blocking, so a hung child is killed and reaped once the deadline
  // passes.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Arguments and folder for the claim that becomes the running instance.
SecondLaunch first_launch() { return {{"/usr/bin/norvane"}, "/"}; }

TEST(SingleInstance, SecondLaunchHandsOverAndEnds) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected_links;
  };
  // Only a lone first argument in the link scheme yields a link. No argument, a file path, or a
  // link placed behind a file argument yields none, yet every case still focuses the window.
  const Case cases[] = {
      {{"norvane://new?tab=record"}, {"norvane://new?tab=record"}},
      {{}, {}},
      {{"/home/user/Documents/meeting.m4a"}, {}},
      {{"/tmp/notes.txt", "norvane://ignored-second-argument"}, {}},
  };
  TempFolder tmp;
  const auto dir = tmp / "instance";
  auto guard = claim_single_instance(dir, first_launch());
  ASSERT_TRUE(guard) << guard.error().message;
  ASSERT_NE(*guard, nullptr);
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no argument)" : c.args[0]);
    // The child exits once it has handed over, but the handler may still be running on the guard's
    // thread, hence the wait that follows.
    ASSERT_EQ(run_second_launch(dir, c.args, tmp.path()), 0);
    ASSERT_TRUE(recorder.wait_handled(++n));
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.focused, n);
    std::vector<std::string> links;
    for (auto& [event, payload] : recorder.events) {
      EXPECT_EQ(event, "deep-link-received");
      links.push_back(payload.get<std::string>());
    }
    EXPECT_EQ(links, c.expected_links);
    // Events are cleared each round so the next case is checked alone; launches keeps growing, and
    // back() is always the latest one.
    recorder.events.clear();
    const auto& launch = recorder.launches.back();
    // The handed-over args start with the child's own program name, so there is one more than the
    // case supplied.
    ASSERT_EQ(launch.args.size(), c.args.size() + 1);
    EXPECT_EQ(std::vector<std::string>(launch.args.begin() + 1, launch.args.end()), c.args);
    EXPECT_EQ(launch.cwd, tmp.path().string());
  }
}

TEST(SingleInstance, KeepsItsFolderAndSocketPrivate) {
  TempFolder tmp;
  const auto dir = tmp / "instance";
  // The folder is created readable by all first, so the claim has to tighten it to 0700 itself;
  // the socket must be 0600.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  auto guard = claim_single_instance(dir, first_launch());
  ASSERT_TRUE(guard && *guard);
  EXPECT_EQ(testing::mode_of(dir), 0700u);
  EXPECT_EQ(testing::mode_of((*guard)->socket_path()), 0600u);
}

TEST(SingleInstance, ReplacesTheSocketOfADeadProcess) {
  TempFolder tmp;
  const auto dir = tmp / "instance";
  std::filesystem::path socket_path;
  {
    auto first = claim_single_instance(dir, first_launch());
    ASSERT_TRUE(first && *first);
    socket_path = (*first)->socket_path();
  }
  // A process that died leaves its socket file behind, with nobody listening.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The zeroed address keeps the copied path NUL-terminated.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(socket_path));

  // The claim must find nobody listening and take over the path instead of treating it as a
  // running instance.
  auto guard = claim_single_instance(dir, first_launch());
  ASSERT_TRUE(guard) << guard.error().message;
  ASSERT_NE(*guard, nullptr) << "a stale socket must not make us a second launch";
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());
  // A real second launch reaching the new guard shows the replaced socket is being served.
  ASSERT_EQ(run_second_launch(dir, {"norvane://dashboard"}, tmp.path()), 0);
  EXPECT_TRUE(recorder.wait_handled(1));
}

TEST(SingleInstance, HandOversBeforeTheHandlerAreKept) {
  TempFolder tmp;
  auto guard = claim_single_instance(tmp / "instance", first_launch());
  ASSERT_TRUE(guard && *guard);
  // Same process, second lock attempt: behaves as a second launch.
  auto second = claim_single_instance(tmp / "instance", {{"norvane", "norvane://t/abc"}, "/home"});
  ASSERT_TRUE(second) << second.error().message;
  // The null guard means the hand-over was accepted before any handler was set; setting the
  // handler afterwards must still deliver it.
  EXPECT_EQ(*second, nullptr);
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());
  ASSERT_TRUE(recorder.wait_handled(1));
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].second, "norvane://t/abc");
}

// Sends raw bytes as a client would; returns what came back.
std::string send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buf[16];
  std::string reply;
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

TEST(SingleInstance, IgnoresGarbageAndOversizedMessages) {
  TempFolder tmp;
  auto guard = claim_single_instance(tmp / "instance", first_launch());
  ASSERT_TRUE(guard && *guard);
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());
  const auto path = (*guard)->socket_path();

  // One argument of kMaxHandOverBytes is already over that limit once the JSON framing around it
  // is added.
  const std::string big_arg(kMaxHandOverBytes, 'a');
  // Each entry breaks one rule: empty, not JSON, not an object, args not a string array, cwd
  // missing or not a string, trailing text, too many bytes, or too many arguments.
  const std::vector<std::string> garbage = {
      "",
      "not json at all",
      "\xff\xfe\x00\x01",
      R"(["norvane://x"])",
      R"({"args": "norvane://x", "cwd": "/"})",
      R"({"args": ["norvane", 42], "cwd": "/"})",
      R"({"args": ["norvane", "norvane://x"]})",
      R"({"args": ["norvane", "norvane://x"], "cwd": 7})",
      R"({"args": ["norvane", "norvane://x"], "cwd": "/"} trailing)",
      R"({"args": ["norvane", ")" + big_arg + R"("], "cwd": "/"})",
      [] {
        nlohmann::json many = nlohmann::json::array();
        // The loop runs kMaxHandOverArgs + 1 times, one past the limit.
        for (std::size_t i = 0; i <= kMaxHandOverArgs; ++i) many.push_back("x");
        return nlohmann::json{{"args", many}, {"cwd", "/"}}.dump();
      }(),
  };
  for (const auto& bytes : garbage) {
    // An empty reply means the server closed without answering.
    EXPECT_EQ(send_raw(path, bytes), "") << bytes.substr(0, 60);
  }
  // Still serving, and nothing was delivered for the garbage.
  EXPECT_EQ(send_raw(path, encode_hand_over({{"norvane", "norvane://ok"}, "/"})), "ok");
  ASSERT_TRUE(recorder.wait_handled(1));
  std::lock_guard lock(recorder.mutex);
  // handled is exactly 1, so none of the garbage reached the handler.
  EXPECT_EQ(recorder.handled, 1);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].second, "norvane://ok");
}

// A connection that says nothing, kept open.
int idle_peer(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy leaves one byte spare so sun_path stays NUL-terminated even for a long path.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, IdleAndTricklingPeersDoNotHoldUpAHandOver) {
  TempFolder tmp;
  const auto dir = tmp / "instance";
  auto guard = claim_single_instance(dir, first_launch());
  ASSERT_TRUE(guard && *guard);
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());

  std::vector<int> peers;
  // Four connections are open before the second launch: three silent ones and one that sent part
  // of a message and then stalled.
  for (int i = 0; i < 3; ++i) peers.push_back(idle_peer((*guard)->socket_path()));
  const int trickler = idle_peer((*guard)->socket_path());
  ASSERT_GE(trickler, 0);
  ASSERT_EQ(::send(trickler, "{\"args\"", 7, MSG_NOSIGNAL), 7);
  peers.push_back(trickler);

  // The hand-over must still be handled within the wait, which shows these peers do not block the
  // listener.
  auto second = claim_single_instance(dir, {{"norvane", "norvane://t/abc"}, "/"});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE(recorder.wait_handled(1));
  {
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].second, "norvane://t/abc");
  }
  // The idle ones were let go once their time was up.
  for (int fd : peers) {
    char byte = 0;
    // recv returning 0 means the server closed that peer's connection.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
}

TEST(SingleInstance, ALinkTooLongToHandOverIsRefusedNotRunAsASecondCopy) {
  TempFolder tmp;
  const auto dir = tmp / "instance";
  auto guard = claim_single_instance(dir, first_launch());
  ASSERT_TRUE(guard && *guard);
  Recorder recorder;
  (*guard)->set_handler(recorder.handler());

  // A link longer than kMaxHandOverBytes cannot be sent, so the claim fails with HandOverFailed
  // instead of returning a guard.
  const std::string link = "norvane://t/" + std::string(kMaxHandOverBytes, 'a');
  auto second = claim_single_instance(dir, {{"norvane", link}, "/"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().failure, ClaimFailure::HandOverFailed);
  EXPECT_EQ(second.error().message, kHandOverTooLong);

  // Nobody answers on the socket, yet the lock is held: still no second copy.
  ::unlink((*guard)->socket_path().c_str());
  auto orphan = claim_single_instance(dir, {{"norvane", "norvane://x"}, "/"});
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().failure, ClaimFailure::HandOverFailed);
  std::lock_guard lock(recorder.mutex);
  // Neither refused claim reached the handler.
  EXPECT_EQ(recorder.handled, 0);
}

TEST(SingleInstance, RefusesAFolderItCannotMakePrivate) {
  TempFolder tmp;
  // A regular file sits where the folder should be, so the claim cannot make it a private
  // directory and reports NoGuard.
  testing::write_text(tmp / "file", "x");
  auto claimed = claim_single_instance(tmp / "file", first_launch());
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().failure, ClaimFailure::NoGuard);
  EXPECT_NE(claimed.error().message.find("is not a directory"), std::string::npos)
      << claimed.error().message;
}

}  // namespace
}  // namespace norvane::host::services
