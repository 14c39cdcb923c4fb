/*
 * Tests the link opener. is_allowed_link admits only http and https, mailto and tel addresses of
 * an exact shape. open_link checks the length first, then that pattern, and only then passes an
 * argument vector to the Launcher it is given. The failures it reports carry fixed texts. Every
 * test but the last hands it a recording lambda in place of a real launcher, so no program starts.
 * The last one runs a real program through spawn_detached to show that no shell handles the
 * arguments.
 */
#include "src/services/opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace norvane::host::services {
namespace {

TEST(Opener, AllowsOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://norvane.app/blog", true},
      {"http://example.com", true},
      {"mailto:contact@norvane.app", true},
      {"tel:0612345678", true},
      {"https://a", false},  // nothing after the first word character
      {"https://", false},
      {"https:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/file", false},
      {"mailto:", false},
      {"tel:+33612345678", false},  // the pattern wants a word character right after "tel:"
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"-https://example.com", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"", false},
  };
  // The cases show the match is case-sensitive and anchored at the start, so a leading space or
  // dash fails. They also show that a newline cannot carry a second address through.
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_link(c.address), c.allowed) << '"' << c.address << '"';
  }
}

TEST(Opener, RefusesOverLongAddressesWithoutLookingAtThem) {
  int calls = 0;
  Launcher record = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
    ++calls;
    return {};
  };
  // A page link this long once ran the check out of stack.
  const std::string huge = "https://example.com/" + std::string(40000, 'a');
  // An address over the limit is refused with kLinkTooLongError before the pattern is tried.
  auto refused = open_link(huge, record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kLinkTooLongError);
  EXPECT_FALSE(is_allowed_link(huge));

  // The prefix is 20 characters, so `longest` is exactly kMaxLinkLength long and passes; one
  // character more is refused.
  const std::string longest = "https://example.com/" + std::string(kMaxLinkLength - 20, 'a');
  EXPECT_TRUE(open_link(longest, record));
  EXPECT_FALSE(open_link(longest + "a", record));
  // Only `longest` reached the launcher; both over-long links stopped before it.
  EXPECT_EQ(calls, 1);
}

TEST(Opener, StartsXdgOpenWithAnArgumentVector) {
  std::vector<std::vector<std::string>> launched;
  Launcher record = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    launched.push_back(argv);
    return {};
  };
  // Spaces, the semicolon and "$(...)" all reach the launcher unchanged as one argument.
  ASSERT_TRUE(open_link("https://example.com/a b;$(rm -rf ~)", record));
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0],
            (std::vector<std::string>{"xdg-open", "https://example.com/a b;$(rm -rf ~)"}));
}

TEST(Opener, RefusedAddressesAreNeverLaunched) {
  int calls = 0;
  Launcher record = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
    ++calls;
    return {};
  };
  for (const char* address : {"javascript:alert(document.cookie)", "file:///home"}) {
    auto result = open_link(address, record);
    ASSERT_FALSE(result);
    // A refusal quotes the address exactly as given.
    EXPECT_EQ(result.error(), std::string("Not allowed to open this address: ") + address);
  }
  EXPECT_EQ(calls, 0);
}

TEST(Opener, ReportsALaunchFailure) {
  Launcher failing = [](const std::vector<std::string>&) -> std::expected<void, std::string> {
    return std::unexpected("No such file or directory");
  };
  auto result = open_link("https://example.com", failing);
  ASSERT_FALSE(result);
  // The launcher's own error is kept after a "Failed to open <address>: " prefix.
  EXPECT_EQ(result.error(), "Failed to open https://example.com: No such file or directory");
}

TEST(Opener, SpawnDetachedRunsTheProgramWithoutAShell) {
  auto marker = std::string(::testing::TempDir()) + "/norvane-opener-marker";
  std::remove(marker.c_str());
  // "touch" receives the text verbatim: no shell expands or splits it.
  const std::string odd = marker + " $(echo x)";
  ASSERT_TRUE(spawn_detached({"touch", odd}));
  bool created = false;
  // spawn_detached returns without waiting for touch to finish. The loop polls up to 500 times at
  // 10 ms, about 5 s, for the file named by the whole text.
  for (int i = 0; i < 500 && !created; ++i) {
    created = std::remove(odd.c_str()) == 0;
    if (!created) usleep(10000);
  }
  EXPECT_TRUE(created);
  // A shell would have split the text and created `marker` itself, so removing it must fail.
  EXPECT_NE(std::remove(marker.c_str()), 0) << "the argument was split by a shell";
  // A program that does not exist must make spawn_detached return failure.
  EXPECT_FALSE(spawn_detached({"/nonexistent/norvane-no-such-program"}));
}

}  // namespace
}  // namespace norvane::host::services
