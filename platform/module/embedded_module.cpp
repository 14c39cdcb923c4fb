/*
 * Loads a shared object whose bytes are compiled into the program. It copies them into an
 * anonymous memory file, seals it, opens it with dlopen through its /proc/self/fd path and looks
 * up one symbol. EmbeddedModule::entry runs that load once per object with call_once and answers
 * the stored result, whether success or error, on every call.
 */
#include "platform/module/embedded_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvane::platform::module {
namespace {

std::string failure(const EmbeddedImage& image, const std::string& why) {
  return std::string("cannot load the ") + image.name + " module: " + why;
}

// Retries writes interrupted by a signal. A write of zero bytes counts as failure.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<void*, std::string> load_embedded(const EmbeddedImage& image, const char* entry) {
  // Requires a non-null image with end strictly after begin.
  if (image.begin == nullptr || image.end <= image.begin) {
    return std::unexpected(failure(image, "the program carries no image of it"));
  }
  // An anonymous in-memory file: nothing is written to disk, and nothing
  // outside this process can swap the code between the write and the load.
  const int fd = ::memfd_create(image.name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(failure(image, std::string("memfd: ") + std::strerror(errno)));
  if (!write_all(fd, image.begin, static_cast<std::size_t>(image.end - image.begin))) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected(failure(image, "write: " + why));
  }
  (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
  // later call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The mapping keeps the file alive.
  ::close(fd);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(failure(image, why != nullptr ? why : "dlopen failed"));
  }
  void* symbol = ::dlsym(handle, entry);
  if (symbol == nullptr) {
    return std::unexpected(failure(image, std::string("no entry ") + entry));
  }
  return symbol;
}

std::expected<void*, std::string> EmbeddedModule::entry() {
  // Concurrent first callers wait for the one load, and later calls reuse loaded_ without loading
  // again.
  std::call_once(once_, [this] { loaded_ = load_embedded(image_, entry_); });
  return loaded_;
}

}  // namespace norvane::platform::module
