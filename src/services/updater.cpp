#include "src/services/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "src/services/minisign.h"
#include "src/services/semver.h"

namespace norvane::host::services {
namespace {

constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureMissing =
    "the `signature` field was not set on the updater response";

void curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// HTTPS only; plain HTTP only to the loopback interface when the
// configuration allows it (tests).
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

struct Transfer {
  CURL* curl = nullptr;
  std::vector<std::uint8_t> body;
  std::size_t limit = 0;
  bool too_large = false;
  bool started = false;
  const UpdateProgress* progress = nullptr;
};

void report(const Transfer& t, nlohmann::json event) {
  if (t.progress && *t.progress) (*t.progress)(event);
}

void report_started(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  nlohmann::json data = {{"contentLength", nullptr}};
  if (length >= 0) data["contentLength"] = static_cast<std::uint64_t>(length);
  report(t, {{"event", "Started"}, {"data", data}});
}

std::size_t on_body(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  report_started(t);
  if (n > t.limit - t.body.size()) {
    t.too_large = true;
    return 0;
  }
  t.body.insert(t.body.end(), ptr, ptr + n);
  if (n > 0) report(t, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  return n;
}

enum class FetchError { kTooLarge, kOther };

std::expected<std::vector<std::uint8_t>, std::pair<FetchError, std::string>> fetch(
    std::string_view url, std::size_t limit, bool allow_loopback_http,
    const UpdateProgress* progress) {
  if (auto ok = check_transport(url, allow_loopback_http); !ok) {
    return std::unexpected(std::pair{FetchError::kOther, ok.error()});
  }
  curl_ready();
  CurlHandle handle;
  if (!handle.curl)
    return std::unexpected(std::pair{FetchError::kOther, std::string("curl unavailable")});
  Transfer t;
  t.curl = handle.curl;
  t.limit = limit;
  t.progress = progress;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string u(url);
  CURL* c = handle.curl;
  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_loopback_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends; a slow but moving one may take its time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Norvane/" NORVANE_VERSION);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(std::pair{FetchError::kTooLarge, std::string("too large")});
  }
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    return std::unexpected(std::pair{FetchError::kOther, why});
  }
  report_started(t);
  return std::move(t.body);
}

std::string string_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::expected<std::optional<UpdateOffer>, std::string> fetch_offer(const UpdaterConfig& config) {
  auto body = fetch(config.endpoint, kMaxManifestBytes, config.allow_loopback_http, nullptr);
  if (!body) {
    if (body.error().first == FetchError::kTooLarge) {
      return std::unexpected("Failed to fetch the update manifest: the manifest is too large");
    }
    return std::unexpected("Failed to fetch the update manifest: " + body.error().second);
  }
  std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  auto offer = parse_update_manifest(text, config.platform_key, config.current_version);
  if (!offer) return std::unexpected(offer.error());
  auto offered = parse_semver(offer->version);
  auto running = parse_semver(config.current_version);
  if (!offered) return std::unexpected("Invalid update manifest: " + offered.error());
  if (!running) return std::unexpected("Invalid running version: " + running.error());
  if (*offered <= *running) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(std::move(*offer));
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, std::string> check_writable(const std::filesystem::path& target) {
  const auto dir = target.parent_path();
  if (::access(dir.c_str(), W_OK | X_OK) != 0 ||
      (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)) {
    return std::unexpected("Cannot install the update: " + target.string() + " is not writable");
  }
  return {};
}

}  // namespace

nlohmann::json UpdateOffer::to_json() const {
  return {
      {"current_version", current_version}, {"version", version}, {"date", date}, {"notes", notes}};
}

std::string current_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

UpdaterConfig default_updater_config(std::filesystem::path program) {
  UpdaterConfig config;
  config.endpoint = std::string(NORVANE_UPDATE_ORIGIN) + std::string(kUpdateManifestPath);
  config.public_key = NORVANE_UPDATE_PUBKEY;
  config.current_version = NORVANE_VERSION;
  config.platform_key = current_platform_key();
  config.install_path = std::move(program);
  return config;
}

std::expected<UpdateOffer, std::string> parse_update_manifest(std::string_view body,
                                                              std::string_view platform_key,
                                                              std::string_view current_version) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return std::unexpected("Invalid update manifest: not a JSON object");
  }
  auto version = j.find("version");
  if (version == j.end() || !version->is_string()) {
    return std::unexpected("Invalid update manifest: the `version` field is missing");
  }
  UpdateOffer offer;
  offer.current_version = std::string(current_version);
  offer.version = version->get<std::string>();
  offer.notes = string_field(j, "notes");
  offer.date = string_field(j, "pub_date");

  const nlohmann::json* package = &j;
  if (auto platforms = j.find("platforms"); platforms != j.end()) {
    if (!platforms->is_object())
      return std::unexpected("Invalid update manifest: `platforms` is not an object");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
      return std::unexpected(std::string(kUrlMissing));
    package = &*entry;
  }
  offer.url = string_field(*package, "url");
  offer.signature = string_field(*package, "signature");
  if (offer.url.empty()) return std::unexpected(std::string(kUrlMissing));
  if (offer.signature.empty()) return std::unexpected(std::string(kSignatureMissing));
  return offer;
}

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      std::string_view url,
                                                      std::string_view version) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  const std::string_view file = path.substr(path.find_last_of('/') + 1);
  std::optional<std::string_view> signed_file;
  std::optional<std::string_view> signed_version;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    for (auto [name, slot] : {std::pair{std::string_view("file:"), &signed_file},
                              std::pair{std::string_view("version:"), &signed_version}}) {
      if (!field.starts_with(name)) continue;
      // Two values for one name would let a reader pick either.
      if (*slot) return std::unexpected("the signed comment names " + std::string(name) + " twice");
      *slot = field.substr(name.size());
    }
  }
  if (!signed_version || *signed_version != version) {
    return std::unexpected("the package is not signed as version " + std::string(version));
  }
  if (file.empty() || !signed_file || *signed_file != file) {
    return std::unexpected("the package is not signed as the file " + std::string(file));
  }
  return {};
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterConfig& config) {
  return fetch_offer(config);
}

std::expected<void, std::string> download_and_install(const UpdaterConfig& config,
                                                      const UpdateProgress& progress) {
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected("The update public key of this build is not valid");
  if (auto ok = check_writable(config.install_path); !ok) return ok;

  auto offer = fetch_offer(config);
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return std::unexpected("No update available");

  auto package =
      fetch((*offer)->url, config.max_package_bytes, config.allow_loopback_http, &progress);
  if (!package) {
    if (package.error().first == FetchError::kTooLarge) {
      return std::unexpected(
          "Failed to download the update: the package is larger than the allowed size");
    }
    return std::unexpected("Failed to download the update: " + package.error().second);
  }
  if (progress) progress({{"event", "Finished"}});

  auto trusted = verify_minisign(*package, (*offer)->signature, *key);
  if (!trusted) return std::unexpected("The update signature is not valid: " + trusted.error());
  if (auto ok = check_signed_release(*trusted, (*offer)->url, (*offer)->version); !ok) {
    return std::unexpected("The update signature is not valid: " + ok.error());
  }
  return install_program(config.install_path, *package);
}

std::expected<void, std::string> install_program(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes) {
  if (auto ok = check_writable(target); !ok) return ok;
  const auto dir = target.parent_path();
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string temp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return std::unexpected("Failed to install the update: " +
                           errno_text("cannot create a file beside " + target.string()));
  auto fail = [&](std::string why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected("Failed to install the update: " + why);
  };
  if (!write_all(fd, bytes)) return fail(errno_text("write"));
  if (::fchmod(fd, mode) != 0) return fail(errno_text("chmod"));
  if (::fsync(fd) != 0) return fail(errno_text("fsync"));
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected("Failed to install the update: " + errno_text("close"));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto why = errno_text("rename");
    ::unlink(temp.c_str());
    return std::unexpected("Failed to install the update: " + why);
  }
  // The rename itself must survive a crash too.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace norvane::host::services
