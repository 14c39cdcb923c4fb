#pragma once

// Parts of the program that need large system libraries (the window's toolkit
// and web engine, the media codecs, the network client) are shared objects
// carried inside the executable and opened on first use: a process that never
// reaches them never loads those libraries (`norvane record` has no window; a
// window that records nothing needs no codec). Carried inside rather than
// installed beside it, the program stays the one file the updater replaces.

#include <expected>
#include <mutex>
#include <string>

namespace norvane::platform::module {

// The bytes of one shared object compiled into the program.
struct EmbeddedImage {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// Loads the image once per process and answers the address of its `entry`
// symbol; every later call answers the same address, or the same error. The
// module is never unloaded.
class EmbeddedModule {
 public:
  EmbeddedModule(EmbeddedImage image, const char* entry) : image_(image), entry_(entry) {}

  std::expected<void*, std::string> entry();

 private:
  EmbeddedImage image_;
  const char* entry_;
  std::once_flag once_;
  std::expected<void*, std::string> loaded_ = std::unexpected(std::string());
};

// One load, without the caching: exposed for tests.
std::expected<void*, std::string> load_embedded(const EmbeddedImage& image, const char* entry);

}  // namespace norvane::platform::module
