#pragma once

// Test-only: every area's tests include this one header for their scratch
// folders, so none keeps its own mkdtemp and clean-up.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace norvane::testing {

// A fresh private folder under the system's temporary folder, removed with
// everything in it (read-only entries included) when the object goes. An
// empty path() means it could not be made; tests assert on ok().
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "norvane") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // Takes charge of a folder an earlier object handed on with release().
  static TempFolder adopt(std::filesystem::path path) {
    TempFolder folder{Adopted{}};
    folder.path_ = std::move(path);
    return folder;
  }
  ~TempFolder() { remove(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  const char* c_str() const { return path_.c_str(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Keeps the folder on disk (to hand it on, or to look at after a failure).
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  struct Adopted {};
  explicit TempFolder(Adopted) {}

  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Tests take rights away to provoke failures: give them back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::error_code walk;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, walk);
         !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

  std::filesystem::path path_;
};

}  // namespace norvane::testing
