// fetch() on libcurl: the net module's code.

#include <curl/curl.h>

#include "platform/net/https_fetch.h"

namespace norvane::platform::net {
namespace {

// The function-local static runs curl_global_init once, and its initialisation is thread-safe. The
// result is not checked here.
void curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

struct CurlHandle {
  // Null when curl_easy_init fails, and fetch checks for that before any use.
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

bool is_loopback_host(std::string_view host) {
  // Accepts the IPv6 loopback both with and without brackets.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// HTTPS only; plain HTTP only to the loopback interface when the request
// allows it (tests).
std::expected<void, std::string> check_transport(std::string_view url, bool allow_loopback_http) {
  CURLU* u = curl_url();
  std::string scheme;
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      scheme = part;
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(u);
  if (scheme == "https") return {};
  if (scheme == "http" && allow_loopback_http && is_loopback_host(host)) return {};
  return std::unexpected("updates are only fetched over HTTPS: " + std::string(url));
}

// State shared with on_body through CURLOPT_WRITEDATA for one transfer.
struct Transfer {
  CURL* curl = nullptr;
  const FetchRequest* request = nullptr;
  std::vector<std::uint8_t> body;
  bool too_large = false;
  bool started = false;
};

// The started flag makes on_started fire once: at the first body callback, or after the transfer
// when the body was empty. A length of -1 means none was announced and becomes nullopt.
void report_started(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (!t.request->on_started) return;
  t.request->on_started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t on_body(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  report_started(t);
  // Written as a subtraction so it cannot overflow, and body.size() never passes limit. With limit
  // 100, 90 bytes held and a 20-byte chunk, 20 > 10, so returning 0 makes curl abort with a write
  // error.
  if (n > t.request->limit - t.body.size()) {
    t.too_large = true;
    return 0;
  }
  t.body.insert(t.body.end(), ptr, ptr + n);
  if (n > 0 && t.request->on_chunk) t.request->on_chunk(n);
  return n;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FetchError> fetch(const FetchRequest& request) {
  if (auto ok = check_transport(request.url, request.allow_loopback_http); !ok) {
    return std::unexpected(FetchError{FetchFailure::kOther, ok.error()});
  }
  curl_ready();
  CurlHandle handle;
  if (!handle.curl) {
    return std::unexpected(FetchError{FetchFailure::kOther, std::string("curl unavailable")});
  }
  Transfer t;
  t.curl = handle.curl;
  t.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = handle.curl;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Redirects are limited to HTTPS, so a redirect cannot move the request to plain HTTP even when
  // the first request may use it.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.allow_loopback_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // HTTP statuses of 400 and above become transfer errors instead of a returned body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Stops curl from using signals for timeouts, which matters when several threads fetch.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends; a slow but moving one may take its time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Rejects an announced length above the limit before the body arrives, while on_body covers
  // bodies with no announced length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limit));
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc because an abort from on_body shows as a write error.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(FetchError{FetchFailure::kTooLarge, std::string("too large")});
  }
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    return std::unexpected(FetchError{FetchFailure::kOther, why});
  }
  // An empty body never reaches on_body, so on_started fires here.
  report_started(t);
  return std::move(t.body);
}

}  // namespace norvane::platform::net

// Exported with default visibility so dlsym on kNetModuleEntry finds it. The static NetModule
// lives for the rest of the process.
extern "C" __attribute__((visibility("default"))) const norvane::platform::net::NetModule*
norvane_net_module() {
  static const norvane::platform::net::NetModule module{&norvane::platform::net::fetch};
  return &module;
}
