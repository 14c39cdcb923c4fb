// The assistant pane in the real host window, driven through WebKitWebDriver
// against the service stand-in: an answer streams in and renders as
// Markdown with its hostile markup inert, and its web link goes to the
// host's link-opening service (the opener log) while the window stays put.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The one href the rendered answer may carry, and the second argument the opener log must record
// after the click; the same URL is checked at both points.
constexpr const char* kHelpLink = "https://aide.norvane.test/assistant";

class AssistantInHost : public StandinHostSuite<AssistantInHost> {
 public:
  static constexpr const char* kHostName = "assistant-e2e";

 protected:
  // The argument vectors the program would have started.
  static std::vector<json> opened() {
    // Each line of the opener log is parsed as one JSON value, and a malformed line throws. If the
    // log does not exist, the stream fails, getline returns false at once and the list is empty,
    // which is what the wait after the click relies on.
    std::vector<json> lines;
    std::ifstream in(host_->opener_log());
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
};

TEST_F(AssistantInHost, StreamedAnswerRendersAndItsLinkOpensOutside) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  // A 250 ms pause between chunks keeps the stream slow enough for the observer to catch at least
  // two partial texts, which is checked once the answer is done.
  ASSERT_FALSE(standin_->control("POST", "/assistant", {{"chunkDelayMs", 250}}).is_null());

  ASSERT_DONE(signed_in_at("/t/demo-reunion-equipe"));
  ASSERT_TRUE(eventually(
      [] {
        return page("return !!document.querySelector('[data-testid=question-input]')") == true;
      },
      30))
      << "the assistant pane did not show";
  // The log is removed only after the pane is up, so any opening done while the page loaded is
  // forgotten and only the link click at the end is counted.
  std::filesystem::remove(host_->opener_log());

  // Every state the streaming text goes through, kept in the page.
  page(
      "window.__states = [];"
      "new MutationObserver(() => {"
      "  const e = document.querySelector('[data-testid=answer-text][data-streaming=true]');"
      "  const t = e && e.textContent;"
      "  if (t && window.__states[window.__states.length - 1] !== t) window.__states.push(t);"
      "}).observe(document.body, { subtree: true, childList: true, characterData: true });");
  // The value is set directly and a bubbling input event is dispatched, so the page's listeners
  // register the question without real keystrokes.
  ASSERT_EQ(page("const box = document.querySelector('[data-testid=question-input]');"
                 "box.focus(); box.value = arguments[0];"
                 "box.dispatchEvent(new Event('input', { bubbles: true }));"
                 "return true;",
                 json::array({"Montre le piège"})),
            true);
  // Retried until the send button exists and is enabled. It is clicked once, because the callback
  // returns true only after clicking, which ends the retries.
  ASSERT_TRUE(eventually(
      [] {
        return page(
                   "const b = document.querySelector('[data-testid=send-question]');"
                   "if (!b || b.disabled) return false; b.click(); return true;") == true;
      },
      10));

  // Scoped to the assistant's message, so Markdown in any other message cannot satisfy the checks
  // below.
  const std::string answer = "[data-role=assistant] [data-testid=answer-markdown]";
  // A link inside the answer is taken as the sign that the answer has finished rendering.
  ASSERT_TRUE(eventually(
      [&] {
        return page("return !!document.querySelector(arguments[0] + ' a[href]')",
                    json::array({answer})) == true;
      },
      30))
      << "the answer never finished rendering";

  const json states = page("return window.__states");
  ASSERT_TRUE(states.is_array());
  // Two or more distinct texts seen while data-streaming was true show that the answer arrived in
  // pieces rather than all at once.
  EXPECT_GE(states.size(), 2u) << states;
  // dangerous counts tags that must not survive rendering, and handlers lists every on* attribute.
  // rawShown is true when the script markup shows as plain text, and pwned is non-null if any
  // injected script set window.__pwned.
  const json rendered = page(
      "const root = document.querySelector(arguments[0]);"
      "return {"
      "  heading: root.querySelector('h2') && root.querySelector('h2').textContent,"
      "  dangerous: root.querySelectorAll('script, iframe, img, b').length,"
      "  handlers: [...root.querySelectorAll('*')].flatMap((e) =>"
      "    [...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),"
      "  links: [...root.querySelectorAll('a[href]')].map((a) => a.getAttribute('href')),"
      "  rawShown: root.textContent.includes('<script>window.__pwned = 2</script>'),"
      "  pwned: window.__pwned === undefined ? null : String(window.__pwned)"
      "};",
      json::array({answer}));
  ASSERT_TRUE(rendered.is_object()) << rendered;
  EXPECT_EQ(rendered["dangerous"], 0) << rendered;
  EXPECT_EQ(rendered["handlers"], json::array()) << rendered;
  EXPECT_EQ(rendered["links"], json::array({kHelpLink})) << rendered;
  EXPECT_EQ(rendered["rawShown"], true) << rendered;
  EXPECT_TRUE(rendered["pwned"].is_null()) << rendered;
  EXPECT_TRUE(rendered["heading"].is_string()) << rendered;

  // The web link goes through the link-opening service; the window stays on the transcript.
  ASSERT_EQ(page("document.querySelector(arguments[0] + ' a[href]').click(); return true;",
                 json::array({answer})),
            true);
  EXPECT_TRUE(eventually([] { return !opened().empty(); }, 10));
  // After the first entry appears, the half-second pause lets any further opening reach the log
  // before the exact comparison below.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(opened(), std::vector<json>{json::array({"xdg-open", kHelpLink})});
  auto url = host_->driver().url();
  ASSERT_TRUE(url) << url.error();
  // The click must leave the window on the transcript: the link goes out through the opener, not
  // through the webview.
  EXPECT_EQ(*url, host_->origin() + "/t/demo-reunion-equipe");
  EXPECT_EQ(page("return !!document.querySelector(arguments[0])", json::array({answer})), true);
}

}  // namespace
}  // namespace norvane::host::e2e
