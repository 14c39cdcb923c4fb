// Drives the real host window through WebKitWebDriver under the test display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
