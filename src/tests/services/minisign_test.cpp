/*
 * Tests the minisign key parser and signature verifier against fixed files made for the message
 * "hello\n". parse_minisign_public_key must turn the two-line key file, its bare key line and the
 * Base64 build-setting form into the same key, and refuse incomplete input. verify_minisign must
 * return the signed comment text for both the prehashed and the legacy signature form, and fail
 * when the message differs. Each edit of a signature file must fail with one exact error text, so
 * the order of its checks is pinned.
 */
#include "src/services/minisign.h"

#include <gtest/gtest.h>

namespace norvane::host::services {
namespace {

// Fixed vectors made once with the minisign tool: message "hello\n".
constexpr const char* kPublicKeyFile =
    "untrusted comment: minisign public key 38DD3B2EDAD726D6\n"
    "RWTWJtfaLjvdOFdeTvvQToyF2HZ+/r1x84J68049+s9+nbMBz6bN7LIo\n";
constexpr const char* kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUTWJtfaLjvdOMf2jaZqkrYgf47nDfPs8/"
    "wiLH5UDw3MRon+EeeEWqaX+MEeai+DwB5QDvfJoDqe0BHtuCh3jK9qVhtUGVRMDg4=\n"
    "trusted comment: trusted hi\n"
    "2XBv1+qJfruhoSGS2ZIWnaIx3+UVkPPBmZe6ZeeyxifJkp7C3GMv4w1CTh8n5phFxmlkUpuMTPJyL+ft8hwDBg==\n";
constexpr const char* kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWTWJtfaLjvdOHaGRP715FO0v50ZHpB0RCh+UkJAtxeZxPOEleuZmxWxEkLOk+"
    "aocRAkZgVBnqcueNlczZvlWQhQp5R4Lgm6wgc=\n"
    "trusted comment: timestamp:1797309510\tfile:f\n"
    "jtr+7mda9gAw9NFEOQ+17bPVGR/cXFFeGgmci+fmb6y19WDUMvJekFzFjjzA+pOJlbXcBI+kBKzEp55bRWX8Dw==\n";

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, ReadsEveryFormOfThePublicKey) {
  const std::string file = kPublicKeyFile;
  const std::string line = "RWTWJtfaLjvdOFdeTvvQToyF2HZ+/r1x84J68049+s9+nbMBz6bN7LIo";
  // The build setting form: Base64 of the two-line file, 152 characters.
  const std::string setting =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzhERDNCMkVEQUQ3MjZENgpSV1RXSnRmYUxqdmRP"
      "RmRlVHZ2UVRveUYySForL3IxeDg0SjY4MDQ5K3M5K25iTUJ6NmJON0xJbwo=";
  ASSERT_EQ(setting.size(), 152u);
  // All three forms must parse, and each must give the same first key-id byte.
  for (const auto& form : {file, line, setting}) {
    auto key = parse_minisign_public_key(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->key_id[0], 0xD6) << "key id is stored little-endian";
  }
  // Each of these must be refused: empty text, a cut-off key line, a comment with no key line, and
  // Base64 that is not a key file.
  for (const char* bad : {"", "RWTW", "untrusted comment: x\n", "bm90IGEga2V5"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  auto key = parse_minisign_public_key(kPublicKeyFile);
  ASSERT_TRUE(key);
  // The signed comment is answered: the updater checks what it names.
  EXPECT_EQ(verify_minisign(bytes("hello\n"), kPrehashed, *key).value_or(""), "trusted hi");
  EXPECT_EQ(verify_minisign(bytes("hello\n"), kLegacy, *key).value_or(""),
            "timestamp:1797309510\tfile:f");
  // One changed byte of the message fails both forms, so each form checks the message and not just
  // the comment.
  EXPECT_FALSE(verify_minisign(bytes("hello!"), kPrehashed, *key));
  EXPECT_FALSE(verify_minisign(bytes("hello!"), kLegacy, *key));
}

TEST(Minisign, RefusesATamperedSignatureFile) {
  auto key = parse_minisign_public_key(kPublicKeyFile);
  ASSERT_TRUE(key);
  struct Case {
    std::string from, to, error;
  };
  // Each case swaps one piece of the prehashed file. The last two break the layout, with a missing
  // label or dropped padding, and must fail as malformed rather than as a bad signature.
  const Case cases[] = {
      {"RUTW", "RXTW", "unsupported signature algorithm"},
      {"RUTWJtfa", "RUTWJtfb", "the signature was made with another key"},
      {"trusted hi", "trusted hi!", "the trusted comment does not verify"},
      {"2XBv1", "3XBv1", "the trusted comment does not verify"},
      {"trusted comment: ", "comment: ", "malformed signature"},
      {"Dg4=", "Dg4", "malformed signature"},
  };
  for (const auto& c : cases) {
    std::string sig = kPrehashed;
    // Each `from` must occur in the file; if find returned npos, replace would throw
    // std::out_of_range.
    sig.replace(sig.find(c.from), c.from.size(), c.to);
    auto result = verify_minisign(bytes("hello\n"), sig, *key);
    ASSERT_FALSE(result) << c.from;
    EXPECT_EQ(result.error(), c.error) << c.from;
  }
  // A file cut to 120 characters loses its later lines and must be refused; only the failure is
  // checked here.
  EXPECT_FALSE(verify_minisign(bytes("hello\n"), std::string(kPrehashed).substr(0, 120), *key));
}

}  // namespace
}  // namespace norvane::host::services
