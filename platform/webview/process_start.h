#pragma once

// Time since this process started, for start-up measurements.

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace norvane::webview {

// Milliseconds from the process's start (as the kernel counts it, in clock
// ticks) to now; 0 when /proc cannot tell.
inline double ms_since_process_start() {
  double uptime = 0;
  unsigned long long start_ticks = 0;
  if (FILE* f = std::fopen("/proc/uptime", "r")) {
    if (std::fscanf(f, "%lf", &uptime) != 1) uptime = 0;
    std::fclose(f);
  }
  if (FILE* f = std::fopen("/proc/self/stat", "r")) {
    // Field 22; the command names of our programs have no spaces.
    if (std::fscanf(f,
                    "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d "
                    "%*d %*d %*d %llu",
                    &start_ticks) != 1) {
      start_ticks = 0;
    }
    std::fclose(f);
  }
  if (uptime == 0 || start_ticks == 0) return 0;
  const double started =
      static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return (uptime - started) * 1000.0;
}

// CPU time this process has used so far, in milliseconds.
inline double process_cpu_ms() {
  timespec used{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

}  // namespace norvane::webview
