/*
 * Small file helpers for the service tests: read or write a whole file, and read the permission
 * bits of a path.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvane::host::services::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::string text;
  // A file that cannot be opened reads as an empty string.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  // lstat reports a symlink itself, not its target. If it fails, the zeroed stat gives a mode of
  // 0. Only permission and special bits are kept.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace norvane::host::services::testing
