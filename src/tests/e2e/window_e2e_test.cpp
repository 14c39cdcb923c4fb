// Drives the real host window through WebKitWebDriver under the test display.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "src/tests/e2e/host_fixture.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One host for the whole suite: each test reads what the page shows now.
class HostWindow : public SharedHostSuite<HostWindow> {
 public:
  static constexpr const char* kHostName = "e2e";

 protected:
  // Runs `body` (which ends by calling done(value)) in the page.
  static json run_async(const std::string& body) {
    auto answer = host_->run_async(body);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : json();
  }
};

TEST_F(HostWindow, LoadsThePageFromTheAssetServer) {
  auto url = page().url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->starts_with(origin() + "/")) << *url;
  auto state = page().execute(
      "return [document.readyState, typeof window.__NORVANE_HOST__, location.origin];");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(*state, json({"complete", "object", origin()}));
}

// The page preloads the build's modules and then imports them: each is fetched
// once (without a memory cache the imports fetched them all again, and the
// load event waited for those).
TEST_F(HostWindow, EachModuleOfTheBuildIsFetchedOnce) {
  auto names = page().execute(
      "return performance.getEntriesByType('resource').map((entry) => entry.name)"
      ".filter((name) => name.includes('/_app/immutable/'));");
  ASSERT_TRUE(names) << names.error();
  ASSERT_FALSE(names->empty()) << "the page loaded none of the build's files";
  std::map<std::string, int> fetches;
  for (const auto& name : *names) ++fetches[name.get<std::string>()];
  for (const auto& [name, count] : fetches) EXPECT_EQ(count, 1) << name;
}

// The body starts below the drag strip; the page still fits the window, so no
// scrollbar comes and goes (and no repaint) after every start.
TEST_F(HostWindow, TheSignInPageFitsTheWindowBelowTheDragStrip) {
  ASSERT_DONE(host_->open("/login"));
  ASSERT_TRUE(
      host_->wait_for("document.documentElement.classList.contains('platform-desktop') &&"
                      " !!document.querySelector('.auth-page')"));
  auto sizes = page().execute(
      "return [document.documentElement.scrollHeight, window.innerHeight,"
      " parseFloat(getComputedStyle(document.body).paddingTop)];");
  ASSERT_TRUE(sizes) << sizes.error();
  EXPECT_LE((*sizes)[0].get<double>(), (*sizes)[1].get<double>()) << *sizes;
  EXPECT_GT((*sizes)[2].get<double>(), 0) << "the content no longer leaves room for the strip";
}

// Local storage holds the session token: the web view's folders are closed
// to other users of the machine.
TEST_F(HostWindow, WebViewDataIsThisUsersAlone) {
  ASSERT_TRUE(run_async("localStorage.setItem('probe', '1'); done(true);").get<bool>());
  for (const fs::path& dir : {host_->root() / "data" / "com.norvane.desktop" / "webview",
                              host_->root() / "cache" / "com.norvane.desktop"}) {
    SCOPED_TRACE(dir.string());
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
}

TEST_F(HostWindow, CallsReachTheHostAndAreAnsweredOnce) {
  const std::string call = R"(
    const host = window.__NORVANE_HOST__;
    const settle = (p) => p.then((v) => ["ok", v], (e) => ["err", e]);
    Promise.all([
      settle(host.invoke("read_recordings_index", {})),
      settle(host.invoke("write_recordings_index", { data: "[{\"id\":\"é\"}]" })),
      settle(host.invoke("read_recordings_index")),
      settle(host.invoke("write_recordings_index", { data: 7 })),
      settle(host.invoke("no_such_command", {})),
      settle(host.invoke("shell.execute", {})),
    ]).then(done);
  )";
  const json answers = run_async(call);
  ASSERT_EQ(answers.size(), 6u) << answers;
  EXPECT_EQ(answers[0], json({"ok", "[]"}));
  EXPECT_EQ(answers[1], json({"ok", nullptr}));
  EXPECT_EQ(answers[2], json({"ok", "[{\"id\":\"é\"}]"}));
  EXPECT_EQ(
      answers[3],
      json({"err", "invalid args for command write_recordings_index: key data must be a string"}));
  EXPECT_EQ(answers[4], json({"err", "command no_such_command not found"}));
  EXPECT_EQ(answers[5], json({"err", "operation shell.execute not allowed"}));
  EXPECT_TRUE(fs::exists(host_->data_dir() / "recordings" / "recordings.json"));
}

TEST_F(HostWindow, RecorderStatusAndARefusedStartThroughTheBridge) {
  const std::string call = R"(
    const host = window.__NORVANE_HOST__;
    const settle = (p) => p.then((v) => ["ok", v], (e) => ["err", e]);
    (async () => [
      await settle(host.invoke("get_recording_status", {})),
      await settle(host.invoke("start_recording", {})),
      await settle(host.invoke("get_recording_status", {})),
    ])().then(done);
  )";
  const json answers = run_async(call);
  ASSERT_EQ(answers.size(), 3u) << answers;
  EXPECT_EQ(answers[0], json({"ok", "NONE"}));
  EXPECT_EQ(answers[1], json({"err",
                              "invalid args for command start_recording: missing required key "
                              "includeSystemAudio"}));
  EXPECT_EQ(answers[2], json({"ok", "NONE"}));
}

TEST_F(HostWindow, EventsEmittedThroughTheHostReachListeners) {
  const json received = run_async(R"(
    const host = window.__NORVANE_HOST__;
    const seen = [];
    host.listen("e2e-ping", (e) => seen.push(e.payload)).then((unlisten) =>
      host.emit("e2e-ping", { n: 1 }).then(() => {
        // Delivered by the host on its own turn: wait for it, then stop listening.
        const waitFor = (count, next) => seen.length >= count ? next() : setTimeout(() => waitFor(count, next), 20);
        waitFor(1, () => {
          unlisten();
          host.emit("e2e-ping", { n: 2 }).then(() => setTimeout(() => done(seen), 300));
        });
      }));
  )");
  EXPECT_EQ(received, json::array({{{"n", 1}}}));
}

TEST_F(HostWindow, UpdateChecksAskTheTestEndpointWhichHasNothingNew) {
  const json answer = run_async(R"(
    window.__NORVANE_HOST__.invoke("updater.check", {})
      .then((v) => done(["ok", v]), (e) => done(["err", String(e)]));
  )");
  EXPECT_EQ(answer, json({"ok", nullptr}));
  EXPECT_GE(host_->update_checks(), 1);
}

TEST_F(HostWindow, AMessageWithFieldsOfTheWrongTypeIsRefusedAndTheHostLives) {
  // The page can reach the serialisation the bridge uses: it sends the
  // page's token with a "kind" that is not a string.
  const json answers = run_async(R"(
    const host = window.__NORVANE_HOST__;
    const settle = (p) => p.then((v) => ["ok", v], (e) => ["err", e]);
    const stringify = JSON.stringify;
    JSON.stringify = (value) => stringify(Object.assign({}, value, { kind: 5 }));
    const bad = settle(host.invoke("get_recording_status", {}));
    JSON.stringify = stringify;
    bad.then((first) =>
      settle(host.invoke("get_recording_status", {})).then((second) => done([first, second])));
  )");
  ASSERT_EQ(answers.size(), 2u) << answers;
  EXPECT_EQ(answers[0], json({"err", "malformed bridge message"}));
  EXPECT_EQ(answers[1], json({"ok", "NONE"}));
}

TEST_F(HostWindow, FramesAndOtherOriginsGetNoBridge) {
  // A frame inside our page: no bridge object, and the raw message handler
  // (which WebKit exposes to every frame) is refused without the page's token.
  const json frame = run_async(R"(
    const iframe = document.createElement("iframe");
    iframe.src = "about:blank";
    iframe.onload = () => {
      const w = iframe.contentWindow;
      const has = typeof w.__NORVANE_HOST__;
      w.webkit.messageHandlers.norvane
        .postMessage(JSON.stringify({ kind: "invoke", name: "read_recordings_index", args: {} }))
        .then((r) => done([has, JSON.parse(r)]), (e) => done([has, String(e)]));
    };
    document.body.appendChild(iframe);
  )");
  ASSERT_EQ(frame.size(), 2u) << frame;
  EXPECT_EQ(frame[0], "undefined");
  EXPECT_EQ(frame[1], json({{"ok", false}, {"error", "operation bridge not allowed"}}));

  // The main window does not leave our origin: the other server never sees a
  // request and the page keeps its bridge.
  httplib::Server other;
  std::atomic<int> hits{0};
  other.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++hits;
    response.set_content("<html><body>other</body></html>", "text/html");
  });
  const int other_port = other.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { other.listen_after_bind(); });
  const std::string target = "http://127.0.0.1:" + std::to_string(other_port) + "/";
  (void)page().execute("location.href = arguments[0]; return true;", json::array({target}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto url = page().url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->starts_with(origin() + "/")) << *url;
  auto still = page().execute("return typeof window.__NORVANE_HOST__;");
  EXPECT_EQ(still.value_or(json()), "object");
  // window.open is refused as well.
  auto opened = page().execute("return window.open(arguments[0]) === null;", json::array({target}));
  EXPECT_EQ(opened.value_or(json()), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(hits.load(), 0);
  other.stop();
  serving.join();
}

}  // namespace
}  // namespace norvane::host::e2e

namespace norvane::host::e2e {
namespace {

// Another program listening on our port first, on either loopback address:
// the window must not load its pages nor hand them the bridge.
TEST(SquattedAssetPort, TheWindowSaysSoAndNothingOfTheOtherServerLoads) {
  if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    httplib::Server squatter;
    std::atomic<int> hits{0};
    squatter.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      ++hits;
      response.set_content("<html><body>pas nous</body></html>", "text/html");
    });
    if (std::string_view(address) == "::1") squatter.set_address_family(AF_INET6);
    const int port = squatter.bind_to_any_port(address);
    if (port <= 0) {
      ADD_FAILURE() << "cannot listen on " << address;
      continue;
    }
    std::thread serving([&] { squatter.listen_after_bind(); });

    HostStart how;
    how.asset_port = port;
    how.ready =
        "document.readyState === 'complete' && document.body && "
        "document.body.textContent.includes('autre programme')";
    auto host = HostInstance::start("squatted", {}, how);
    ASSERT_TRUE(host) << host.error();
    auto shown = (*host)->driver().execute(
        "return [typeof window.__NORVANE_HOST__, location.href, document.body.textContent];");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ((*shown)[0], "undefined");
    EXPECT_EQ((*shown)[1], "about:blank");
    const std::string text = (*shown)[2].get<std::string>();
    EXPECT_NE(text.find("le port " + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("déjà utilisé par un autre programme"), std::string::npos) << text;
    // Nor can the page be sent there afterwards.
    (void)(*host)->driver().execute("location.href = arguments[0]; return true;",
                                    json::array({(*host)->origin() + "/"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(hits.load(), 0);
    host->reset();
    squatter.stop();
    serving.join();
  }
}

}  // namespace
}  // namespace norvane::host::e2e
