/*
 * Turns SIGINT and SIGTERM into a stop request through a self-pipe: the handler only sets a flag
 * and writes one byte, and a watcher thread reading the pipe runs the callback outside signal
 * context. The destructor restores the previous handlers and writes a quit byte, which ends the
 * thread before the pipe is closed. finish_recording_on_exit finishes a recording still open and
 * reports the outcome as one line on standard error.
 */
#include "src/recorder/shutdown.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "src/recorder/recorder.h"

namespace norvane::host {

namespace {

// These are globals because a signal handler can reach only static state. This is also why only
// one StopSignals may exist at a time.
volatile sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

constexpr char kSignalled = 's';
constexpr char kQuit = 'q';

void on_signal(int signal_number) {
  // A second signal restores the default action and raises the signal again, so the process ends
  // at once.
  if (g_requested != 0) {
    // Asked twice: the user wants out now.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  g_requested = 1;
  // errno is saved and restored because write may change it under the code the signal interrupted.
  const int saved = errno;
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &kSignalled, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> on_request) {
  g_requested = 0;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    std::fprintf(stderr, "Norvane: cannot watch for stop signals\n");
    return;
  }
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
  installed_ = true;
  watcher_ = std::thread([read_end = g_pipe[0], on_request = std::move(on_request)] {
    bool delivered = false;
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(read_end, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      // End of file, a read error or the quit byte ends the thread.
      if (n <= 0 || byte == kQuit) return;
      // The callback runs at most once; any later signal bytes are read and ignored.
      if (!delivered && on_request) on_request();
      delivered = true;
    }
  });
}

StopSignals::~StopSignals() {
  if (!installed_) return;
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  (void)!::write(g_pipe[1], &kQuit, 1);
  if (watcher_.joinable()) watcher_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  // Resetting the descriptors makes a late signal write nothing to a closed descriptor.
  g_pipe[0] = g_pipe[1] = -1;
}

bool StopSignals::requested() const { return g_requested != 0; }

void finish_recording_on_exit(const webview::AppHandle& app) {
  RecorderState* state = app.state<RecorderState>();
  if (state == nullptr) return;
  auto finished = finish_recording_at_exit(*state);
  // There are three outcomes: an error, a finished recording to report, or an empty result when no
  // recording was open, which prints nothing.
  if (!finished) {
    std::fprintf(stderr, "Norvane: the open recording could not be finished: %s\n",
                 finished.error().c_str());
  } else if (*finished) {
    std::fprintf(stderr, "Norvane: recording finished at exit: %s (%llu ms)\n",
                 (*finished)->file_path.c_str(),
                 static_cast<unsigned long long>((*finished)->ms_duration));
  }
}

}  // namespace norvane::host
