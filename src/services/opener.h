#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::host::services {

// Starts a program from an argument vector (never through a shell). The
// default starts it detached; tests swap in one that records.
using Launcher = std::function<std::expected<void, std::string>(const std::vector<std::string>&)>;

// Longer addresses are refused before anything looks at them.
inline constexpr std::size_t kMaxLinkLength = 8192;
inline constexpr std::string_view kLinkTooLongError =
    "Not allowed to open this address: longer than 8192 characters";

// The addresses "open" accepts: ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// and no longer than kMaxLinkLength.
bool is_allowed_link(std::string_view address);

// Hands an allowed address to the desktop's default handler (xdg-open).
std::expected<void, std::string> open_link(std::string_view address, const Launcher& launcher);

// posix_spawnp with the given vector; the child is reaped in the background.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Page script injected into the main window: a click on a link with target
// "_blank" and an http(s)/mailto/tel address is handed to "opener.open".
std::string_view link_opening_script();

}  // namespace norvane::host::services
