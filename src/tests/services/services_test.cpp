/*
 * Drives ApplicationServices through fake seams and checks the operations it registers, how it
 * delivers deep links, and the restart helper. Harness records every seam call in plain fields. It
 * builds the services with a registrar that fills a name-to-handler table, and call looks a
 * handler up there and invokes it. Deep-link events appear only after on_page_listening is given
 * the deep-link event name. The last test forks so that restart_process replaces a child process
 * instead of the test runner.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "src/services/application_services.h"
#include "src/services/process_restart.h"

namespace norvane::host::services {
namespace {

// Each vector or counter is filled by one seam, so a test reads back exactly what the services
// asked the platform to do.
struct Harness {
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::vector<std::string>> launched;
  std::vector<std::pair<std::string, std::string>> shown;
  int focused = 0;
  int restarts = 0;
  // Holds the restart count seen at each before_restart call; a value of {0} shows before_restart
  // ran ahead of the restart seam.
  std::vector<int> restarts_seen_before_restart;
  std::map<std::string, ServiceHandler> table;

  ServiceSeams seams() {
    ServiceSeams s;
    s.focus_main_window = [this] { ++focused; };
    s.emit = [this](std::string_view e, nlohmann::json p) {
      events.emplace_back(std::string(e), std::move(p));
    };
    s.notify = [this](const std::string& title,
                      const std::string& body) -> std::expected<void, std::string> {
      // A title of fail makes this seam return an error, so a test can see the error text passed
      // through unchanged.
      if (title == "fail") return std::unexpected("no notification daemon");
      shown.emplace_back(title, body);
      return {};
    };
    s.launcher = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      launched.push_back(argv);
      return {};
    };
    s.restart = [this]() -> std::expected<void, std::string> {
      ++restarts;
      return {};
    };
    s.before_restart = [this] { restarts_seen_before_restart.push_back(restarts); };
    return s;
  }

  // The registrar expects each operation name once; a duplicate registration fails the running
  // test through EXPECT_TRUE.
  std::unique_ptr<ApplicationServices> make(std::vector<std::string> args) {
    auto services =
        std::make_unique<ApplicationServices>(std::move(args), seams(), UpdaterConfig{});
    services->register_operations([this](std::string name, ServiceHandler h) {
      EXPECT_TRUE(table.emplace(name, std::move(h)).second) << "registered twice: " << name;
    });
    return services;
  }

  // Returns an error instead of failing when the name is absent, so tests can assert on
  // unregistered operations too; the handler's second argument is passed empty.
  std::expected<nlohmann::json, std::string> call(
      const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto it = table.find(name);
    if (it == table.end()) return std::unexpected("not registered: " + name);
    return it->second(args, {});
  }
};

TEST(ApplicationServices, OffersTheGrantedOperations) {
  Harness h;
  auto services = h.make({"norvane"});
  for (const char* name :
       {"opener.open", "updater.check", "updater.download_and_install", "process.restart",
        "deep_link.get_current", "notification.notify", "notification.is_permission_granted",
        "notification.request_permission", "notification.permission_state"}) {
    EXPECT_TRUE(h.table.contains(name)) << name;
  }
}

TEST(ApplicationServices, OpenerCallsTheLauncherOnlyForAllowedPaths) {
  Harness h;
  auto services = h.make({"norvane"});
  ASSERT_TRUE(h.call("opener.open", {{"path", "https://norvane.app/"}}));
  EXPECT_EQ(h.launched,
            (std::vector<std::vector<std::string>>{{"xdg-open", "https://norvane.app/"}}));
  // Other schemes, a non-string path and a missing path are each refused; the size check below
  // shows none of them reached the launcher.
  for (const nlohmann::json& args :
       {nlohmann::json{{"path", "javascript:alert(1)"}}, nlohmann::json{{"path", "file:///etc"}},
        nlohmann::json{{"path", 3}}, nlohmann::json::object()}) {
    EXPECT_FALSE(h.call("opener.open", args)) << args.dump();
  }
  EXPECT_EQ(h.launched.size(), 1u);
}

TEST(ApplicationServices, LaunchLinkIsCurrentAndDeliveredOnceWhenThePageListens) {
  Harness h;
  // The second argument is a link in the program's own scheme, so it becomes the current link.
  auto services = h.make({"/usr/bin/norvane", "norvane://new?tab=record"});
  EXPECT_EQ(*h.call("deep_link.get_current"), nlohmann::json::array({"norvane://new?tab=record"}));
  // Listening to an unrelated event delivers nothing.
  services->on_page_listening("live-audio-chunk");
  EXPECT_TRUE(h.events.empty());
  services->on_page_listening("deep-link-received");
  services->on_page_listening("deep-link-received");  // a second listener, a reload: not again
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].first, "deep-link-received");
  EXPECT_EQ(h.events[0].second, "norvane://new?tab=record");
}

TEST(ApplicationServices, NoCurrentLinkWithoutOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"norvane"}, {"norvane", "/home/user/file.m4a"}, {"norvane", "https://norvane.app"}}) {
    Harness h;
    auto services = h.make(args);
    EXPECT_TRUE(h.call("deep_link.get_current")->is_null());
    services->on_page_listening("deep-link-received");
    EXPECT_TRUE(h.events.empty());
  }
}

TEST(ApplicationServices, SecondLaunchFocusesAndForwardsOurLinks) {
  Harness h;
  auto services = h.make({"norvane"});
  services->on_page_listening("deep-link-received");
  // Each of the three second launches focuses the window, but only the one carrying a scheme link
  // emits an event, and it goes out at once because the page already listens.
  services->on_second_launch({{"norvane", "norvane://t/42"}, "/"});
  services->on_second_launch({{"norvane"}, "/"});
  services->on_second_launch({{"norvane", "/tmp/a.m4a"}, "/"});
  EXPECT_EQ(h.focused, 3);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].second, "norvane://t/42");
}

// A link clicked while the window is still starting reaches the page once it
// listens, after the link the program was started with.
TEST(ApplicationServices, LinksOfLaterLaunchesWaitForThePageToListen) {
  Harness h;
  auto services = h.make({"norvane", "norvane://dashboard"});
  services->on_second_launch({{"norvane", "norvane://new?tab=record"}, "/"});
  services->on_second_launch({{"norvane", "norvane://t/42"}, "/"});
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.focused, 2);
  // Queued links are emitted in arrival order, with the start-up link first; the repeated listen
  // call emits none of them again.
  services->on_page_listening("deep-link-received");
  services->on_page_listening("deep-link-received");
  std::vector<nlohmann::json> links;
  for (const auto& [event, payload] : h.events) links.push_back(payload);
  EXPECT_EQ(links, (std::vector<nlohmann::json>{"norvane://dashboard", "norvane://new?tab=record",
                                                "norvane://t/42"}));
}

TEST(ApplicationServices, ForwardsOpenedUrlsInOrder) {
  std::vector<std::string> got;
  // forward_opened_urls emits one event per URL in the given order; the event name is not checked
  // here.
  forward_opened_urls({"norvane://a", "norvane://b"}, [&](std::string_view, nlohmann::json p) {
    got.push_back(p.get<std::string>());
  });
  EXPECT_EQ(got, (std::vector<std::string>{"norvane://a", "norvane://b"}));
}

TEST(ApplicationServices, NotificationsAreGrantedAndShown) {
  Harness h;
  auto services = h.make({"norvane"});
  // Permission queries answer granted without calling any seam.
  EXPECT_EQ(*h.call("notification.is_permission_granted"), true);
  EXPECT_EQ(*h.call("notification.permission_state"), "granted");
  EXPECT_EQ(*h.call("notification.request_permission"), "granted");
  // notify accepts fields nested under options or at the top level. A missing body shows as an
  // empty string, and batch shows its entries in order.
  ASSERT_TRUE(h.call("notification.notify",
                     {{"options", {{"title", "Norvane"}, {"body", "Enregistrement terminé"}}}}));
  ASSERT_TRUE(h.call("notification.notify", {{"title", "Sans corps"}}));
  ASSERT_TRUE(h.call("notification.batch",
                     {{"notifications", {{{"title", "a"}}, {{"title", "b"}, {"body", "c"}}}}}));
  EXPECT_EQ(h.shown,
            (std::vector<std::pair<std::string, std::string>>{
                {"Norvane", "Enregistrement terminé"}, {"Sans corps", ""}, {"a", ""}, {"b", "c"}}));
  // Type errors name the offending field in the message.
  EXPECT_EQ(h.call("notification.notify", {{"body", "no title"}}).error(),
            "invalid notification: `title` must be a string");
  EXPECT_EQ(h.call("notification.notify", {{"title", "x"}, {"body", 3}}).error(),
            "invalid notification: `body` must be a string");
  auto failed = h.call("notification.notify", {{"title", "fail"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no notification daemon");
  // Pending notifications come back as an empty list, while channels are kept: one is created, one
  // is listed, and none remain after deletion.
  EXPECT_EQ(*h.call("notification.get_pending"), nlohmann::json::array());
  ASSERT_TRUE(h.call("notification.create_channel", {{"id", "meetings"}, {"name", "Réunions"}}));
  EXPECT_EQ(h.call("notification.list_channels")->size(), 1u);
  ASSERT_TRUE(h.call("notification.delete_channel", {{"id", "meetings"}}));
  EXPECT_TRUE(h.call("notification.list_channels")->empty());
}

TEST(ApplicationServices, RestartFinishesOpenWorkThenGoesThroughTheProcessSeam) {
  Harness h;
  auto services = h.make({"norvane"});
  ASSERT_TRUE(h.call("process.restart"));
  EXPECT_EQ(h.restarts, 1);
  EXPECT_EQ(h.restarts_seen_before_restart, std::vector<int>{0});
}

TEST(ProcessRestart, ReExecutesTheGivenProgram) {
  // The child calls restart_process. On success the exec'd shell exits with 42; if restart_process
  // returns at all, the child exits with 1 or 2 instead.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto failed = restart_process("/bin/sh", {"sh", "-c", "exit 42"});
    ::_exit(failed ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);

  // In the parent, a missing program yields an error with the system message, and an empty program
  // and argument list are refused too.
  auto failed = restart_process("/nonexistent/norvane", {"norvane"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to restart: No such file or directory");
  EXPECT_FALSE(restart_process({}, {}));
}

}  // namespace
}  // namespace norvane::host::services
