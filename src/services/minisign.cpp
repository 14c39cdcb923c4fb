/*
 * Parses minisign public keys and checks minisign signatures with libsodium. A key decodes to 42
 * bytes: the tag "Ed", an 8-byte key id and a 32-byte Ed25519 key. verify_minisign splits the
 * signature text into four lines and checks the signature line's tag and key id against the key.
 * It then verifies the file, hashed first for "ED" and raw for "Ed", and finally the global
 * signature over the signature bytes plus the trusted comment.
 */
#include "src/services/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "src/lib/base64.h"

namespace norvane::host::services {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // A function-local static is initialised once, even across threads, so sodium_init runs a single
  // time and its result is reused.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line, so
// "a\nb\n" gives ["a", "b"], while "a\n\nb" keeps the empty middle line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<MinisignPublicKey> key_from_line(std::string_view line) {
  auto raw = from_base64(trim(line));
  // 2 tag bytes + 8 key id bytes + 32 key bytes = 42; any other size, or a tag other than "Ed", is
  // not a key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<MinisignPublicKey> key_from_text(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  return key_from_line(lines[1]);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const std::string error = "invalid minisign public key";
  text = trim(text);
  if (text.empty()) return std::unexpected(error);
  if (text.starts_with(kUntrustedPrefix)) {
    if (auto key = key_from_text(text)) return *key;
    return std::unexpected(error);
  }
  // The bare line is tried before the Base64-of-text form: that text decodes to bytes starting
  // "untrusted comment:", which the 42-byte and tag checks reject, so the two forms cannot be
  // confused.
  if (auto key = key_from_line(text)) return *key;
  if (auto decoded = from_base64(text)) {
    std::string_view inner(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    if (auto key = key_from_text(inner)) return *key;
  }
  return std::unexpected(error);
}

std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature,
                                                        const MinisignPublicKey& key) {
  if (!sodium_ready()) return std::unexpected("cryptography library unavailable");

  std::string decoded_text;
  std::string_view text = trim(signature);
  // decoded_text owns the decoded bytes, so the view `text` stays valid for the rest of the
  // function.
  if (!text.starts_with(kUntrustedPrefix)) {
    auto decoded = from_base64(text);
    if (!decoded) return std::unexpected("malformed signature");
    decoded_text.assign(decoded->begin(), decoded->end());
    text = decoded_text;
  }
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("malformed signature");
  }
  auto sig = from_base64(trim(lines[1]));
  auto global = from_base64(trim(lines[3]));
  // 74 bytes = 2 tag + 8 key id + 64 signature; the global signature is a bare 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("malformed signature");
  }
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("unsupported signature algorithm");
  // The key id is compared before any cryptography, so a wrong key gets its own error.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return std::unexpected("the signature was made with another key");
  }
  const std::uint8_t* sig_bytes = sig->data() + 10;

  bool valid = false;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // With no key and the maximum output length this is an unkeyed 64-byte BLAKE2b digest, which
    // the prehashed form signs instead of the file itself.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(sig_bytes, hash.data(), hash.size(), key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data()) == 0;
  }
  if (!valid) return std::unexpected("the signature does not match the file");

  // The trusted comment is bound to the signature by the global signature.
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 file-signature bytes followed by the trusted comment text
  // without its prefix.
  std::vector<std::uint8_t> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the trusted comment does not verify");
  }
  return std::string(trusted);
}

}  // namespace norvane::host::services
