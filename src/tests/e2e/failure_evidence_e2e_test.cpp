// What a failed desktop test leaves behind: the window as a PNG and the
// page's console lines, which the host writes to its output under test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/temp_folder.h"
#include "src/tests/e2e/host_fixture.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(FailureEvidence, SavesTheWindowAndThePagesLogLines) {
  if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
  HostStart how;
  how.keep_log = true;
  auto host = HostInstance::start("evidence-e2e", {}, how);
  ASSERT_TRUE(host.has_value()) << host.error();
  auto logged = (*host)->driver().execute(
      "console.log('marque-console ' + 6 * 7); console.error('marque-erreur'); return true;");
  ASSERT_TRUE(logged) << logged.error();

  const norvane::testing::TempFolder evidence("norvane-evidence");
  ASSERT_TRUE(evidence.ok());
  const fs::path& dir = evidence.path();
  // Console lines reach the log file a moment after the call.
  for (int i = 0; i < 100; ++i) {
    if (read_bytes((*host)->log_path()).find("marque-erreur") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (*host)->save_evidence(dir);

  const std::string png = read_bytes(dir / "screenshot.png");
  ASSERT_GT(png.size(), 8u) << read_bytes(dir / "screenshot.error.txt");
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string log = read_bytes(dir / "page.log");
  EXPECT_NE(log.find("marque-console 42"), std::string::npos) << log;
  EXPECT_NE(log.find("marque-erreur"), std::string::npos) << log;
  EXPECT_TRUE(read_bytes(dir / "url.txt").starts_with((*host)->origin()))
      << read_bytes(dir / "url.txt");
}

}  // namespace
}  // namespace norvane::host::e2e
