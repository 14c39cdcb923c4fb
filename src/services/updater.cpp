/*
 * Checks a release manifest for a newer build and installs it. fetch_offer downloads the manifest,
 * parse_update_manifest picks this platform's package, and a semver comparison decides whether
 * anything is offered. download_and_install repeats that lookup, downloads the package with
 * progress events and verifies its minisign signature. check_signed_release then ties the signed
 * comment to the offered file and version before install_program swaps the file in place. The key
 * and install folder are checked before any network traffic, and nothing on disk changes until
 * every check has passed.
 */
#include "src/services/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/net/https_fetch.h"
#include "src/services/minisign.h"
#include "src/services/semver.h"

namespace norvane::host::services {
namespace {

constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureMissing =
    "the `signature` field was not set on the updater response";

// Only an oversized body gets its own kind, so callers can word that case themselves while other
// failures keep the fetcher's text.
enum class FetchError { kTooLarge, kOther };

// Progress callbacks are attached only when `progress` points at a non-empty function. They hold
// the pointer itself, so the caller's function must stay alive while the request can call them.
// The manifest fetch passes nullptr and reports no progress.
std::expected<std::vector<std::uint8_t>, std::pair<FetchError, std::string>> fetch(
    std::string_view url, std::size_t limit, bool allow_loopback_http,
    const UpdateProgress* progress) {
  namespace net = platform::net;
  net::FetchRequest request;
  request.url = std::string(url);
  request.limit = limit;
  request.allow_loopback_http = allow_loopback_http;
  request.user_agent = "Norvane/" NORVANE_VERSION;
  if (progress != nullptr && *progress) {
    request.on_started = [progress](std::optional<std::uint64_t> length) {
      nlohmann::json data = {{"contentLength", nullptr}};
      if (length) data["contentLength"] = *length;
      (*progress)({{"event", "Started"}, {"data", data}});
    };
    request.on_chunk = [progress](std::size_t n) {
      (*progress)({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
    };
  }
  auto body = net::fetch(request);
  if (!body) {
    return std::unexpected(std::pair{body.error().failure == net::FetchFailure::kTooLarge
                                         ? FetchError::kTooLarge
                                         : FetchError::kOther,
                                     std::move(body.error().text)});
  }
  return std::move(*body);
}

// A missing key and a non-string value both come back empty, so an absent `url` or `signature` is
// caught later by the emptiness checks.
std::string string_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Yields an empty optional when the offer is not newer. With "1.2.0" offered and "1.2.0" running,
// `*offered <= *running` holds and no offer is returned. An unparsable version on either side is
// an error, not "no update".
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

// A short write advances the span by the count written and EINTR retries. A zero result, or any
// other error, fails.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder needs write and search permission because the temporary file is created and renamed
// there. An existing target must also be writable; a missing target passes on the folder check
// alone.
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

// Two shapes are accepted: a flat object with `url` and `signature` beside `version`, or a
// `platforms` object keyed by platform. Reading `{"platforms":{"linux-x86_64":{...}}}` with key
// "linux-aarch64" fails with the missing-url message. `notes` and `pub_date` default to empty.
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
  // A missing field fails just like a differing one, and an empty file name is refused even if the
  // comment names an empty file.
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
  // The key and install target are checked first, so a build that could never install fails before
  // downloading anything.
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected("The update public key of this build is not valid");
  if (auto ok = check_writable(config.install_path); !ok) return ok;

  // The manifest is fetched again rather than reusing an earlier check, so the package installed
  // is the one offered now and is again newer than the running version.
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
  // Finished is sent only after the whole body arrived; a failed or oversized download never emits
  // it.
  if (progress) progress({{"event", "Finished"}});

  // The success value is the trusted comment. It must then name this exact file and version, so a
  // validly signed older package is refused.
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
  // An existing target keeps its permission bits, including setuid, setgid and sticky; a new one
  // gets 0755.
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // The temporary file sits in the target's own folder with a leading dot. The rename therefore
  // stays on one file system and replaces the target in one step.
  std::string temp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return std::unexpected("Failed to install the update: " +
                           errno_text("cannot create a file beside " + target.string()));
  // Closes and deletes the temporary file; used only while `fd` is still open.
  auto fail = [&](std::string why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected("Failed to install the update: " + why);
  };
  if (!write_all(fd, bytes)) return fail(errno_text("write"));
  if (::fchmod(fd, mode) != 0) return fail(errno_text("chmod"));
  if (::fsync(fd) != 0) return fail(errno_text("fsync"));
  // After a failed close the descriptor is not closed again; only the file is removed.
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
  // A folder that cannot be opened or synced does not fail the install, since the new program is
  // already in place.
  return {};
}

}  // namespace norvane::host::services
