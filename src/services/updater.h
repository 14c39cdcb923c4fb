#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvane::host::services {

inline constexpr std::string_view kUpdateManifestPath = "/desktop/stable/latest.json";
inline constexpr std::size_t kDefaultMaxPackageBytes = 256u * 1024 * 1024;
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

struct UpdaterConfig {
  std::string endpoint;    // manifest URL
  std::string public_key;  // minisign public key (build setting)
  std::string current_version;
  std::string platform_key;            // key under "platforms" in the manifest
  std::filesystem::path install_path;  // the program that an update replaces
  std::size_t max_package_bytes = kDefaultMaxPackageBytes;
  // Lets tests use a plain-HTTP server on the loopback interface. The
  // program's own configuration never sets it.
  bool allow_loopback_http = false;
};

// What the manifest offers for this platform.
struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::string date;
  std::string notes;
  std::string url;
  std::string signature;

  // The answer to "updater.check".
  nlohmann::json to_json() const;
};

// Progress of a download, as delivered to the caller:
// {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
using UpdateProgress = std::function<void(const nlohmann::json&)>;

// The manifest key of the machine we run on ("linux-x86_64", "linux-aarch64").
std::string current_platform_key();

// The configuration compiled into this build; `program` is the installed
// program's path.
UpdaterConfig default_updater_config(std::filesystem::path program);

// Reads either manifest shape; refuses one without a package address or
// signature for `platform_key`.
std::expected<UpdateOffer, std::string> parse_update_manifest(std::string_view body,
                                                              std::string_view platform_key,
                                                              std::string_view current_version);

// A correctly signed old package must not pass for a newer one: the signed
// (trusted) comment names the package file and its version as space- or
// tab-separated fields "file:<name>" and "version:<version>", and both must be
// what the manifest offers (the file name being the last element of the
// package address's path).
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      std::string_view url,
                                                      std::string_view version);

// "updater.check": the offer when it is newer than the running version.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterConfig& config);

// "updater.download_and_install": fetches the manifest again, downloads the
// newer package with progress, verifies its signature and replaces the
// installed program. Nothing is touched unless every check passes.
std::expected<void, std::string> download_and_install(const UpdaterConfig& config,
                                                      const UpdateProgress& progress);

// Atomic replacement of `target`: written beside it, flushed, renamed over it.
std::expected<void, std::string> install_program(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace norvane::host::services
