#pragma once

#include <sys/types.h>

#include <filesystem>

namespace norvane::platform::camera::testing {

// A child process that holds a file open, as a camera application holds its
// device node, until told to close it.
class NodeHolder {
 public:
  explicit NodeHolder(const std::filesystem::path& node);
  ~NodeHolder();
  NodeHolder(const NodeHolder&) = delete;
  NodeHolder& operator=(const NodeHolder&) = delete;

  // The child is running and has the file open.
  bool holding() const { return pid_ > 0 && !released_; }
  // Closes the file in the child, which stays alive; returns once done.
  void release();

 private:
  void wait_ack();

  int commands_[2] = {-1, -1};
  int acks_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool released_ = false;
};

}  // namespace norvane::platform::camera::testing
