/*
 * Spawns a program with stdin on /dev/null and stdout and stderr on one pipe, and starts a reader
 * thread that splits the pipe into time-stamped lines under `mutex_` and wakes `changed_` after
 * each read. `wait_line`, `line_with` and `output` read those lines. Either `wait_exit` or `stop`
 * reaps the child and sets `pid_` to 0, and the destructor runs `stop` before joining the reader.
 * The reader only ends at end of file, which comes once every holder of the pipe's write end is
 * gone.
 */
#pragma once

// A program started by the footprint benchmark: its own environment on top of
// ours, its standard error read line by line, and the whole tree it started
// stopped at the end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/bench/footprint/process_figures.h"

extern char** environ;

namespace norvane::bench {

using Clock = std::chrono::steady_clock;

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // A key given in `env` drops the inherited entry of that name, so `{"HOME": "/x"}` leaves a
      // single `HOME=/x`.
      if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> argv;
    // posix_spawn wants mutable `char*`, so this copy holds the strings until the spawn is done.
    std::vector<std::string> args_copy = args;
    for (auto& a : args_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    // If the pipe cannot be made, nothing is started and no reader runs, so `pid()` stays 0.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    started_ = Clock::now();
    // `argv[0]` must be a path, because posix_spawn does not search PATH. A `pid_` of 0 means
    // nothing to wait for or stop.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the reader sees end of file once the child and anything
    // that inherited its output have exited.
    close(fds[1]);
    // The thread keeps `this`, which is why the class cannot be copied.
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  }

  ~ChildProcess() {
    stop();
    if (reader_.joinable()) reader_.join();
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

  // Waits for an output line holding every one of `parts`; the time it came.
  std::optional<Clock::time_point> wait_line(const std::vector<std::string>& parts,
                                             std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    // The predicate rescans every stored line, so a line that arrived before the call still
    // counts. It gives up early once the reader has hit end of file. The time returned is when the
    // reader split the line.
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& [line, at] : lines_) {
        bool all = true;
        for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) {
          found = at;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // The first output line so far holding `part`.
  std::optional<std::string> line_with(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& [line, at] : lines_) {
      if (line.find(part) != std::string::npos) return line;
    }
    return std::nullopt;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& [line, at] : lines_) text += line + "\n";
    return text;
  }

  // Waits for the program to end by itself; its exit status and usage.
  std::optional<int> wait_exit(rusage& usage) {
    if (pid_ == 0) return std::nullopt;
    int status = 0;
    // This blocks. A death by signal maps to 128 plus the signal, so SIGTERM gives 143.
    if (wait4(pid_, &status, 0, &usage) != pid_) return std::nullopt;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Ends the program, then whatever it started that outlives it.
  void stop() {
    if (pid_ == 0) return;
    // The tree is read before the child dies, because its orphans are then reparented and no
    // longer found below `pid_`.
    const std::vector<pid_t> tree = process_tree(pid_);
    kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Descendants get 300 ms to end on their own. Index 0 is `pid_`, which is already reaped, so
    // it is skipped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (std::size_t i = 1; i < tree.size(); ++i) kill(tree[i], SIGKILL);
    pid_ = 0;
  }

 private:
  void read_lines(int fd) {
    std::string pending;
    char buf[4096];
    // Zero at end of file and -1 on error both end the loop. Text after the last newline is never
    // stored.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
      pending.append(buf, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        lines_.emplace_back(pending.substr(0, nl), Clock::now());
        pending.erase(0, nl + 1);
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = 0;
  Clock::time_point started_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Only ever appended, in arrival order, and guarded by `mutex_`.
  std::vector<std::pair<std::string, Clock::time_point>> lines_;
  bool ended_ = false;
};

}  // namespace norvane::bench
