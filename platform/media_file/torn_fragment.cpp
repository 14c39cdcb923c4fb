#include "platform/media_file/torn_fragment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace norvane::platform::media_file {
namespace {

std::uint64_t read_be(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Boxes after which the file is whole: the header, and each fragment's data.
bool ends_whole(const unsigned char* type) {
  for (const char* whole : {"ftyp", "moov", "mdat", "mfra"}) {
    if (std::memcmp(type, whole, 4) == 0) return true;
  }
  return false;
}

}  // namespace

std::expected<bool, std::string> trim_torn_fragment(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::system_category().message(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  // Top-level boxes only: the audio of a fragment is whole once its 'mdat' is.
  std::uint64_t offset = 0;
  std::uint64_t whole_end = 0;
  unsigned char header[16];
  while (offset + 8 <= file_size && ::pread(fd, header, 8, static_cast<off_t>(offset)) == 8) {
    std::uint64_t size = read_be(header, 4);
    std::uint64_t header_size = 8;
    if (size == 1) {
      if (::pread(fd, header + 8, 8, static_cast<off_t>(offset + 8)) != 8) break;
      size = read_be(header + 8, 8);
      header_size = 16;
    }
    if (size == 0) {  // runs to the end of the file: nothing to tell torn from whole
      whole_end = file_size;
      break;
    }
    if (size < header_size || size > file_size - offset) break;  // torn
    offset += size;
    if (ends_whole(header + 4)) whole_end = offset;
  }
  bool cut = false;
  if (whole_end > 0 && whole_end < file_size) {
    if (::ftruncate(fd, static_cast<off_t>(whole_end)) != 0 || ::fsync(fd) != 0) {
      const std::string error = std::system_category().message(errno);
      ::close(fd);
      return std::unexpected(error);
    }
    cut = true;
  }
  ::close(fd);
  return cut;
}

}  // namespace norvane::platform::media_file
