#pragma once

// Downloads over HTTPS (the updater's manifest and packages). The client
// library is a module carried inside the program (platform/module), opened
// by the first download: a window that never checks for updates never loads
// it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::platform::net {

struct FetchRequest {
  std::string url;
  // Bodies larger than this fail with kTooLarge.
  std::size_t limit = 0;
  // Plain HTTP to the loopback interface as well (tests); otherwise HTTPS only.
  bool allow_loopback_http = false;
  std::string user_agent;
  // Told once, when the body starts or at the end of an empty one, with the
  // announced length when there is one.
  std::function<void(std::optional<std::uint64_t> content_length)> on_started;
  // Each piece of the body as it arrives.
  std::function<void(std::size_t bytes)> on_chunk;
};

enum class FetchFailure { kTooLarge, kOther };

struct FetchError {
  FetchFailure failure;
  std::string text;
};

std::expected<std::vector<std::uint8_t>, FetchError> fetch(const FetchRequest& request);

// The module's one export.
struct NetModule {
  std::expected<std::vector<std::uint8_t>, FetchError> (*fetch)(const FetchRequest& request);
};
inline constexpr const char* kNetModuleEntry = "norvane_net_module";
using NetModuleEntry = const NetModule* (*)();

}  // namespace norvane::platform::net
