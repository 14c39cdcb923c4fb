/*
 * Forks a child that opens the given path and holds it, then drives it over two pipes: the parent
 * writes one command byte and the child answers on the ack pipe. The child acks the open with 'o'
 * or 'e', closes the file on its first command and acks 'c', then exits on its second command.
 */
#include "platform/camera/testing/node_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvane::platform::camera::testing {

NodeHolder::NodeHolder(const std::filesystem::path& node) {
  if (::pipe(commands_) != 0 || ::pipe(acks_) != 0) return;
  const std::string path = node.string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls here: the parent may have threads.
    char byte = 0;
    const int fd = ::open(path.c_str(), O_RDONLY);
    (void)!::write(acks_[1], fd >= 0 ? "o" : "e", 1);
    (void)!::read(commands_[0], &byte, 1);
    if (fd >= 0) ::close(fd);
    (void)!::write(acks_[1], "c", 1);
    (void)!::read(commands_[0], &byte, 1);
    ::_exit(0);
  }
  if (pid_ > 0) wait_ack();
}

NodeHolder::~NodeHolder() {
  if (pid_ > 0) {
    // Releasing first means the child's next read is its second one, so the 'x' below is what lets
    // it exit and waitpid return.
    if (!released_) release();
    (void)!::write(commands_[1], "x", 1);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {commands_[0], commands_[1], acks_[0], acks_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void NodeHolder::release() {
  if (pid_ <= 0 || released_) return;
  (void)!::write(commands_[1], "r", 1);
  wait_ack();
  released_ = true;
}

void NodeHolder::wait_ack() {
  char byte = 0;
  // A short read or an 'e' ack both mark the holder released, so holding() is false when the child
  // could not open the file.
  if (::read(acks_[0], &byte, 1) != 1 || byte == 'e') released_ = true;
}

}  // namespace norvane::platform::camera::testing
