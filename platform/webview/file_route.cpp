/*
 * Serves local files under a secret URL prefix on the asset server. url_of builds the prefix,
 * token, a slash and a percent-encoded relative path. The handler registered by add_file_route
 * compares the token segment in constant time and lets the route resolve the rest to a path. It
 * opens that path only if it is a regular file and streams it by offset, so byte ranges and
 * partial reads need no shared file position.
 */
#include "platform/webview/file_route.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <vector>

#include <httplib.h>

namespace norvane::webview {
namespace {

// Same time whatever the first differing byte.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Percent-encodes everything but unreserved characters and "/".
std::string encode_path(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // For example, "a b/c.txt" becomes "a%20b/c.txt".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void refuse(httplib::Response& response, int status) {
  response.status = status;
  response.set_content(status == 404 ? "Not Found" : "Forbidden", "text/plain; charset=utf-8");
}

// An open regular file: a FIFO or device planted under the name is never
// read (opening without blocking, then checking what was opened).
int open_regular(const std::filesystem::path& path, off_t& size) {
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps open from
  // waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = info.st_size;
  return fd;
}

}  // namespace

std::string FileRoute::url_of(std::string_view relative) const {
  return prefix + token + "/" + encode_path(relative);
}

std::string new_route_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) {
    // Each draw keeps one byte, so the token is 32 random bytes written as 64 lowercase hex
    // digits.
    const unsigned byte = device() & 0xff;
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

void add_file_route(httplib::Server& server, std::shared_ptr<const FileRoute> route) {
  // The token segment ([^/]*) must be followed by a slash and a non-empty rest, which the handler
  // relies on when it splits at the first slash.
  const std::string pattern = route->prefix + "[^/]*/.+";
  server.Get(pattern, [route](const httplib::Request& request, httplib::Response& response) {
    // Never cached, never embedded by another site.
    response.set_header("Cache-Control", "no-store");
    response.set_header("Cross-Origin-Resource-Policy", "same-origin");
    std::string_view rest = request.path;
    rest.remove_prefix(route->prefix.size());
    const auto slash = rest.find('/');
    // A route without a token refuses every request with 403. A wrong token also gets 403, while a
    // path that does not resolve to an openable regular file gets 404.
    if (route->token.empty() || !same_secret(rest.substr(0, slash), route->token)) {
      refuse(response, 403);
      return;
    }
    const auto path = route->resolve(rest.substr(slash + 1));
    off_t size = 0;
    const int fd = path ? open_regular(*path, size) : -1;
    if (fd < 0) {
      refuse(response, 404);
      return;
    }
    // The descriptor is closed when the last of the lambdas holding this pointer is destroyed,
    // which is after the answer has been sent.
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
      ::close(*f);
      delete f;
    });
    response.set_header("Accept-Ranges", "bytes");
    response.set_content_provider(
        static_cast<std::size_t>(size), route->content_type(*path),
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // httplib calls the provider with the range it still needs. Reading goes through a
          // buffer of at most 256 KiB, retries on EINTR, and advances offset and length by each
          // partial read.
          std::vector<char> buffer(std::min<std::size_t>(length, 256 * 1024));
          while (length > 0) {
            const ssize_t n = ::pread(*file, buffer.data(), std::min(length, buffer.size()),
                                      static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the file shrank or failed: end the answer
            if (!sink.write(buffer.data(), static_cast<std::size_t>(n))) return false;
            offset += static_cast<std::size_t>(n);
            length -= static_cast<std::size_t>(n);
          }
          return true;
        },
        [file](bool) {});
  });
}

}  // namespace norvane::webview
