// Built with NORVANE_TEST_HOOKS=0, as release builds and the package are.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "src/lib/test_hooks.h"

namespace norvane::host {
namespace {

// Even with automation on the command line and every test variable set, no hook answers.
TEST(TestHooksOff, NeitherTheCommandLineNorTheEnvironmentReachThem) {
  EXPECT_FALSE(test_hooks_compiled_in());
  EXPECT_FALSE(automation_requested({"norvane", "--automation"}));
  for (const char* name :
       {"NORVANE_TEST_UPDATE_ENDPOINT", "NORVANE_TEST_UPDATE_PUBKEY",
        "NORVANE_TEST_UPDATE_INSTALL_PATH", "NORVANE_TEST_PAGE_SETTINGS", "NORVANE_TEST_OPENER_LOG",
        "NORVANE_ASSET_PORT", "NORVANE_TEST_INSTANCE_DIR"}) {
    // The third argument 1 overwrites any existing value, so the nullopt below comes from the
    // build, not from an unset variable.
    setenv(name, "http://127.0.0.1:1/latest.json", 1);
    EXPECT_EQ(test_setting(name, true), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace norvane::host
