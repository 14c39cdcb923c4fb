/*
 * Checks the services from ServicesWiring once they are mounted on a window-less webview app
 * behind allowed_operations(). Each test builds a Fixture whose launcher records every argument
 * vector instead of starting a program. The tests then call operations through invoke and read
 * back the events the app recorded. A link given at launch is not delivered before the page
 * listens for deep-link-received, and a link forwarded by a second launch also waits for
 * main_window_ready. Single-instance claiming and the updater's download, progress events and
 * signature check run against a temp folder and a local HTTP server.
 */
#include "src/services/wiring.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/config.h"
#include "src/tests/services/test_support.h"

namespace norvane::host::services {
namespace {

using norvane::testing::TempFolder;

// Builds default WiringOptions that carry only the given argument vector.
WiringOptions options_with(std::vector<std::string> args) {
  WiringOptions options;
  options.args = std::move(args);
  return options;
}

// The services on a window-less application, behind the real allow-list.
struct Fixture {
  // Every argv handed to the launcher, in call order.
  std::vector<std::vector<std::string>> launched;
  std::shared_ptr<ServicesWiring> wiring;
  // Empty when build_headless failed, so tests ASSERT_TRUE(f.app) before touching it.
  std::optional<webview::HeadlessApp> app;

  explicit Fixture(WiringOptions options) {
    // The launcher is replaced in every case, so no real program starts; the captured this ties
    // recorded calls to this Fixture.
    options.launcher =
        [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      launched.push_back(argv);
      return {};
    };
    // A notify supplied by the test is kept; otherwise every notification succeeds without doing
    // anything.
    if (!options.notify) {
      options.notify = [](const std::string&,
                          const std::string&) -> std::expected<void, std::string> { return {}; };
    }
    wiring = ServicesWiring::create(std::move(options));
    webview::Builder builder;
    builder.service(wiring->service());
    builder.allow(allowed_operations());
    // Tells the wiring each event name the page starts listening to; the handler holds its own
    // shared_ptr to the wiring.
    builder.on_listen([w = wiring](const webview::AppHandle&, std::string_view event) {
      w->page_listening(event);
    });
    auto built = builder.build_headless();
    // A failed build is reported without leaving the constructor, so app stays empty.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    if (built) app.emplace(std::move(*built));
  }

  std::vector<std::string> links() const {
    std::vector<std::string> out;
    // Collects deep-link-received payloads as strings, in the order the app recorded them.
    for (const auto& e : app->events()) {
      if (e.event == "deep-link-received") out.push_back(e.payload.get<std::string>());
    }
    return out;
  }
};

TEST(ServicesWiring, OperationsAreReachableThroughTheAllowList) {
  Fixture f(options_with({"norvane", "norvane://new?tab=record"}));
  ASSERT_TRUE(f.app);
  // The mailto address is launched and the javascript one is refused, so launched ends up holding
  // exactly one xdg-open call.
  EXPECT_TRUE(f.app->invoke("opener.open", {{"path", "mailto:contact@norvane.app"}}));
  auto refused = f.app->invoke("opener.open", {{"path", "javascript:alert(1)"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not allowed to open this address: javascript:alert(1)");
  EXPECT_EQ(f.launched,
            (std::vector<std::vector<std::string>>{{"xdg-open", "mailto:contact@norvane.app"}}));
  EXPECT_EQ(*f.app->invoke("deep_link.get_current", nlohmann::json::object()),
            nlohmann::json::array({"norvane://new?tab=record"}));
  EXPECT_EQ(*f.app->invoke("notification.permission_state", nlohmann::json::object()), "granted");
  EXPECT_TRUE(f.app->invoke("notification.notify", {{"options", {{"title", "Norvane"}}}}));
}

TEST(ServicesWiring, LaunchLinkReachesThePageWhenItListens) {
  Fixture f(options_with({"norvane", "norvane://t/abc"}));
  ASSERT_TRUE(f.app);
  EXPECT_TRUE(f.links().empty());
  f.app->listen("deep-link-received");
  // Listening twice still yields one link, so the launch link is not sent again for each
  // subscription.
  f.app->listen("deep-link-received");
  EXPECT_EQ(f.links(), std::vector<std::string>{"norvane://t/abc"});
}

TEST(ServicesWiring, ALaunchTheRunningCopyDoesNotTakeEndsInsteadOfRunningBeside) {
  TempFolder tmp;
  // Points the claims below at a per-test folder; the variable is unset again at the end.
  setenv("NORVANE_TEST_INSTANCE_DIR", (tmp / "instance").c_str(), 1);
  auto first = claim_instance({{"norvane"}, "/"}, true);
  ASSERT_NE(first.guard, nullptr);
  EXPECT_FALSE(first.handed_over);

  auto handed = claim_instance({{"norvane", "norvane://dashboard"}, "/"}, true);
  EXPECT_TRUE(handed.handed_over);
  EXPECT_EQ(handed.exit_status, 0);
  EXPECT_EQ(handed.guard, nullptr);

  // The 12-character prefix makes the link longer than kMaxHandOverBytes, so the hand-over happens
  // but reports exit_status 1.
  const std::string too_long = "norvane://t/" + std::string(kMaxHandOverBytes, 'a');
  auto refused = claim_instance({{"norvane", too_long}, "/"}, true);
  EXPECT_TRUE(refused.handed_over);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.guard, nullptr);
  unsetenv("NORVANE_TEST_INSTANCE_DIR");
}

TEST(ServicesWiring, SecondLaunchesAreForwardedOnceTheWindowExists) {
  TempFolder tmp;
  auto guard = claim_single_instance(tmp / "instance", {{"norvane"}, "/"});
  ASSERT_TRUE(guard && *guard);
  auto options = options_with({"norvane"});
  // The wiring takes ownership of the first claim's guard, so later launches are forwarded to it.
  options.guard = std::shared_ptr<SingleInstanceGuard>(std::move(*guard));
  Fixture f(std::move(options));
  ASSERT_TRUE(f.app);
  auto second = claim_single_instance(tmp / "instance", {{"norvane", "norvane://dashboard"}, "/"});
  // A successful result holding nullptr means this launch handed over instead of claiming.
  ASSERT_TRUE(second && *second == nullptr);
  EXPECT_TRUE(f.links().empty()) << "delivered before the window exists";
  f.app->listen("deep-link-received");
  f.wiring->main_window_ready();
  // Polls for at most 500 × 10 ms = 5 s for the forwarded link to arrive.
  for (int i = 0; i < 500 && f.links().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(f.links(), std::vector<std::string>{"norvane://dashboard"});
}

TEST(ServicesWiring, UpdateProgressReachesTheCallerAsEvents) {
  TempFolder tmp;
  testing::write_text(tmp / "norvane", "installed");
  const std::string package(100000, 'p');
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  // The bound port is captured by reference, so the manifest's package URL points back at this
  // same server.
  server.Get("/desktop/stable/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    // Signed by nobody: the download goes through, the install must not.
    nlohmann::json m = {{"version", "9.0.0"},
                        {"url", "http://127.0.0.1:" + std::to_string(port) + "/pkg"},
                        {"signature", "dW50cnVzdGVkIGNvbW1lbnQ6"}};
    res.set_content(m.dump(), "application/json");
  });
  server.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/octet-stream");
  });
  std::thread thread([&] { server.listen_after_bind(); });
  // Waits up to 5000 × 1 ms for the listener thread to start serving.
  for (int i = 0; i < 5000 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  UpdaterConfig config;
  config.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/desktop/stable/latest.json";
  config.public_key = "RWTWJtfaLjvdOFdeTvvQToyF2HZ+/r1x84J68049+s9+nbMBz6bN7LIo";
  config.current_version = "0.1.7";
  config.platform_key = current_platform_key();
  config.install_path = tmp / "norvane";
  // Without this flag the plain-HTTP loopback endpoint would not be used.
  config.allow_loopback_http = true;
  auto options = options_with({"norvane"});
  options.updater = config;
  Fixture f(std::move(options));
  ASSERT_TRUE(f.app);

  auto done =
      f.app->invoke("updater.download_and_install", {{"progressEvent", "update-progress-1"}});
  // Stopped only after invoke returns, because the download runs inside that call.
  server.stop();
  thread.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "The update signature is not valid: malformed signature");
  // The file at install_path is unchanged because the signature check failed.
  EXPECT_EQ(testing::read_text(tmp / "norvane"), "installed");

  std::vector<nlohmann::json> progress;
  for (const auto& e : f.app->events()) {
    if (e.event == "update-progress-1") progress.push_back(e.payload);
  }
  // At least Started, one progress event and Finished.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front()["event"], "Started");
  EXPECT_EQ(progress.front()["data"]["contentLength"], package.size());
  EXPECT_EQ(progress.back()["event"], "Finished");

  // An event name like "<script>" makes the call fail.
  auto bad = f.app->invoke("updater.download_and_install", {{"progressEvent", "<script>"}});
  ASSERT_FALSE(bad);
}

}  // namespace
}  // namespace norvane::host::services
