#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::host {

// Standard padded Base64 ("+", "/", "=") of raw bytes.
std::string to_base64(std::string_view bytes);

// The bytes of a standard padded Base64 text; nothing when any part of the
// text is not Base64.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text);

}  // namespace norvane::host
