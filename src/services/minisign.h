#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace norvane::host::services {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key as the Base64 of its two-line text form (what the build
// setting holds), as that two-line text itself, or as the bare "RW..." line.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Verifies a minisign signature over `data`. `signature` is the signature
// file's text, or the Base64 of that text (the form update manifests carry).
// Both the prehashed ("ED") and legacy ("Ed") algorithms are accepted; the
// trusted comment must verify too. The error says which check failed; on
// success the trusted comment's text is answered, since it is signed too.
std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature,
                                                        const MinisignPublicKey& key);

}  // namespace norvane::host::services
