/*
 * Reads the kernel's per-process files under /proc. `process_tree` maps every live pid to its
 * parent and walks down from a root. `tree_cpu` and `tree_pss_mb` sum readings over that tree, and
 * `cpu_between` subtracts two `tree_cpu` snapshots.
 */
#pragma once

// What /proc tells about a process and the processes it started: CPU time,
// proportional memory, load.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvane::bench {

struct ProcStat {
  pid_t ppid = 0;
  double cpu_seconds = 0;  // user + system
};

inline bool read_stat(pid_t pid, ProcStat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  // The command name in parentheses may hold spaces or ')', so parsing starts after the last ')'.
  // The `+ 2` also skips the space after it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  long ppid = 0;
  std::string skip;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  fields >> state >> ppid;
  // State and ppid are fields 3 and 4, fields 5 to 13 are skipped, and utime and stime are 14 and
  // 15.
  for (int field = 5; field <= 13; ++field) fields >> skip;
  fields >> utime >> stime;
  out.ppid = static_cast<pid_t>(ppid);
  // Clock ticks to seconds, so 250 ticks at 100 per second gives 2.5.
  out.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<bool>(fields);
}

// `root` and every process below it.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcStat stat;
    // A process that ends between listing and reading is left out.
    if (read_stat(std::stoi(name), stat)) parent[std::stoi(name)] = stat.ppid;
  }
  std::vector<pid_t> tree = {root};
  // This is an index loop because `tree` grows while it is walked. The walk is breadth-first, with
  // the root at index 0.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// CPU seconds so far of each process in the tree.
inline std::map<pid_t, double> tree_cpu(pid_t root) {
  std::map<pid_t, double> cpu;
  for (pid_t pid : process_tree(root)) {
    ProcStat stat;
    if (read_stat(pid, stat)) cpu[pid] = stat.cpu_seconds;
  }
  return cpu;
}

// CPU the tree used between two readings (processes born meanwhile count whole).
inline double cpu_between(const std::map<pid_t, double>& before,
                          const std::map<pid_t, double>& after) {
  double used = 0;
  for (const auto& [pid, seconds] : after) {
    const auto earlier = before.find(pid);
    // A pid found only in `before` has ended and adds nothing. With an empty `before`, the result
    // is the total CPU so far.
    used += seconds - (earlier != before.end() ? earlier->second : 0.0);
  }
  return used;
}

// A "Key:   N kB" figure of a /proc file, in kB, or 0.
inline long proc_kb(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // `Pss:    1234 kB` gives 1234, since stol stops at " kB". Matching on `key + ":"` keeps `Pss`
    // from matching `Pss_Anon`.
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

inline double tree_pss_mb(pid_t root) {
  long kb = 0;
  for (pid_t pid : process_tree(root)) {
    kb += proc_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
  }
  // 51200 kB gives 50.0 MB.
  return static_cast<double>(kb) / 1024.0;
}

// Shared objects mapped by one process.
inline int shared_objects(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    // Anonymous mappings have no '/'. A library mapped in several segments is counted once.
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") == std::string::npos) continue;
    if (std::find(seen.begin(), seen.end(), path) == seen.end()) seen.push_back(path);
  }
  return static_cast<int>(seen.size());
}

inline long threads(pid_t pid) {
  // The `Threads:` line has no unit, but stol reads its number all the same.
  return proc_kb("/proc/" + std::to_string(pid) + "/status", "Threads");
}

inline double load_average() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count takes the mean of the two middle values, so {1, 3, 5, 7} gives 4.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace norvane::bench
