/*
 * Checks parse_semver and the order of its results. Each pair is compared both ways, so both
 * operator< and operator> are exercised. Build metadata after a plus must compare equal, and every
 * malformed string in the list must be refused.
 */
#include "src/services/semver.h"

#include <gtest/gtest.h>

namespace norvane::host::services {
namespace {

TEST(Semver, OrdersVersionsByPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair is strictly ordered lower then higher; the last pair shows that a leading v is
  // accepted on input.
  const Case cases[] = {
      {"0.1.7", "0.1.8"},
      {"0.1.7", "0.2.0"},
      {"0.1.9", "0.1.10"},
      {"0.9.0", "1.0.0"},
      {"0.1.8-beta", "0.1.8"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.1.7", "v0.1.8"},
  };
  for (const auto& c : cases) {
    auto lower = parse_semver(c.lower);
    auto higher = parse_semver(c.higher);
    // ASSERT ends the test at the first unparsable pair, because the dereferences below need both
    // results to hold a value.
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    EXPECT_LT(*lower, *higher) << c.lower << " < " << c.higher;
    EXPECT_GT(*higher, *lower) << c.higher << " > " << c.lower;
  }
}

TEST(Semver, BuildMetadataDoesNotOrder) {
  EXPECT_EQ(*parse_semver("0.1.7+build.5"), *parse_semver("0.1.7"));
}

TEST(Semver, RefusesMalformedVersions) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3+", "a.b.c", "1.2.3 ", "-1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace norvane::host::services
