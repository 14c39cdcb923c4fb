// Link opening in the real host window, driven through WebKitWebDriver: the
// program writes the links it would open to a file instead of starting a browser.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "src/services/opener.h"
#include "src/tests/e2e/host_fixture.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shares one host, started once as "links-e2e", across all four tests, so each test must leave the
// page usable for the next.
class LinkOpening : public SharedHostSuite<LinkOpening> {
 public:
  static constexpr const char* kHostName = "links-e2e";

 protected:
  void SetUp() override {
    SharedHostSuite::SetUp();
    // Returning when the base SetUp skipped (no display) or failed (host never started) keeps the
    // wait below from touching a null host_.
    if (IsSkipped() || HasFatalFailure()) return;
    // The page may still be loading (a test navigated): wait until the bridge is there.
    ASSERT_TRUE(host_->wait_for("document.readyState === 'complete' && !!window.__NORVANE_HOST__",
                                std::chrono::seconds(10)));
    // Each test starts with no opener log, so opened() sees only this test's links; a missing file
    // reads as empty.
    fs::remove(opener_log());
  }

  static fs::path opener_log() { return host_->opener_log(); }

  // Appends a link to the page and clicks it.
  void click_link(const std::string& href, const std::string& target) {
    // The click lands on a span inside the anchor, so the host must resolve the link from a child
    // element; an empty `target` leaves the anchor's target unset.
    auto clicked = page().execute(
        "const a = document.createElement('a');"
        "a.href = arguments[0]; a.textContent = 'lien';"
        "if (arguments[1]) a.target = arguments[1];"
        "const span = document.createElement('span'); span.textContent = 'dedans'; "
        "a.appendChild(span);"
        "document.body.appendChild(a); span.click(); return true;",
        json::array({href, target}));
    ASSERT_TRUE(clicked) << clicked.error();
  }

  // The argument vectors the program would have started.
  static std::vector<json> opened() {
    std::vector<json> lines;
    std::ifstream in(opener_log());
    // Every line must be valid JSON; a malformed line throws from json::parse.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
};

TEST_F(LinkOpening, BlankTargetLinkOpensOutsideAndThePageStays) {
  click_link("https://example.com/doc?x=1", "_blank");
  // Polls up to 250 × 20 ms = 5 s for the first entry, then waits another 300 ms so a second,
  // duplicate open would still show up.
  for (int i = 0; i < 250 && opened().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Exactly one launch: xdg-open with the address unchanged, query string included.
  EXPECT_EQ(opened(), std::vector<json>{json::array({"xdg-open", "https://example.com/doc?x=1"})});
  auto url = page().url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->starts_with(origin() + "/")) << *url;
}

TEST_F(LinkOpening, WithoutTargetOnlyOurOwnPagesOpenInTheWindow) {
  click_link(origin() + "/login?from=links", "");
  std::string url;
  // Waits up to 5 s for the in-window navigation; value_or("") treats a failed URL query as "not
  // there yet".
  for (int i = 0; i < 250 && url.find("from=links") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    url = page().url().value_or("");
  }
  EXPECT_TRUE(url.starts_with(origin() + "/login")) << url;
  EXPECT_TRUE(opened().empty());

  click_link("https://example.com/elsewhere", "");
  // Nothing signals that a foreign link was refused in the window, so a fixed 1 s pause precedes
  // the check that the page stayed on our origin.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto after = page().url();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->starts_with(origin() + "/")) << *after;
}

TEST_F(LinkOpening, OpenRefusesScriptAndFileAddresses) {
  // Each answer becomes ['ok', v] or ['err', message], so a rejection does not abort Promise.all
  // and all three results compare at once; the third address is over 40000 characters.
  auto answers = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "const open = (path) => window.__NORVANE_HOST__.invoke('opener.open', { path })"
      "  .then((v) => ['ok', v], (e) => ['err', String(e)]);"
      "Promise.all([open('javascript:alert(1)'), open('file:///etc/passwd'),"
      "  open('https://example.com/' + 'a'.repeat(40000))]).then(done);");
  ASSERT_TRUE(answers) << answers.error();
  EXPECT_EQ(
      *answers,
      json::array({json::array({"err", "Not allowed to open this address: javascript:alert(1)"}),
                   json::array({"err", "Not allowed to open this address: file:///etc/passwd"}),
                   json::array({"err", std::string(services::kLinkTooLongError)})}));
  // A short grace period for any late write to the opener log before checking that nothing opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(opened().empty());
}

// Last: it leaves a session in the page.
TEST_F(LinkOpening, ADeepLinkOfASecondLaunchNeverSwitchesTheAccount) {
  ASSERT_TRUE(page().execute("localStorage.setItem('authToken', 'own-token'); return true;"));
  // The second process is expected to hand the link to the running window and exit with status 0.
  auto status = host_->second_launch({"norvane://nowhere?authToken=stolen&x=1"});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(
      host_->wait_for("location.pathname === '/nowhere' && document.readyState === 'complete'",
                      std::chrono::seconds(20)));
  // Time for a reload the link might have caused.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto state = page().execute("return [localStorage.getItem('authToken'), location.search];");
  ASSERT_TRUE(state) << state.error();
  // The stolen token is ignored and dropped from the query, leaving "?x=1", while the page keeps
  // its own token.
  EXPECT_EQ(*state, json::array({"own-token", "?x=1"}));
  (void)page().execute("localStorage.removeItem('authToken'); return true;");
}

}  // namespace
}  // namespace norvane::host::e2e
