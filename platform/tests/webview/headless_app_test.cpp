#include <gtest/gtest.h>

#include <thread>

#include "platform/webview/app.h"

namespace norvane::webview {
namespace {

struct Counter {
  int value = 0;
};

class RecordingService final : public Service {
 public:
  explicit RecordingService(std::vector<std::string>& order, std::string name)
      : order_(order), name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void register_operations(CommandTable& operations) override {
    operations.add(name_ + ".ping", [](const Invocation&) -> CommandResult { return "pong"; });
    operations.add(name_ + ".secret", [](const Invocation&) -> CommandResult { return "leak"; });
  }
  std::expected<void, std::string> init(const AppHandle&) override {
    order_.push_back(name_);
    return {};
  }

 private:
  std::vector<std::string>& order_;
  std::string name_;
};

HeadlessApp make_app(std::vector<std::string>& order) {
  Builder builder;
  AppConfig config;
  config.product_name = "Test";
  config.version = "1.0.0";
  config.identifier = "org.example.test";
  builder.config(config);
  builder.allow(AllowList{"first.ping", "second.*"});
  builder.service(std::make_unique<RecordingService>(order, "first"));
  builder.service(std::make_unique<RecordingService>(order, "second"));
  EXPECT_TRUE(builder.manage(std::make_shared<Counter>()));
  EXPECT_FALSE(builder.manage(std::make_shared<Counter>(Counter{99})));
  CommandTable table;
  table.add("add", [](const Invocation& call) -> CommandResult {
    auto counter = call.state<Counter>();
    if (!counter) return std::unexpected(counter.error());
    auto by = call.arg<std::int64_t>("by");
    if (!by) return std::unexpected(by.error());
    auto label = call.arg<std::string>("label");
    if (!label) return std::unexpected(label.error());
    (*counter)->value += static_cast<int>(*by);
    return Json{{"value", (*counter)->value}, {"label", *label}};
  });
  table.add("fail", [](const Invocation&) -> CommandResult {
    return std::unexpected(std::string("it failed"));
  });
  table.add("throw", [](const Invocation&) -> CommandResult { throw std::runtime_error("boom"); });
  table.add("needs_missing_state", [](const Invocation& call) -> CommandResult {
    auto missing = call.state<std::string>();
    if (!missing) return std::unexpected(missing.error());
    return Json();
  });
  builder.commands(std::move(table));
  int setups = 0;
  builder.setup([setups](const AppHandle&) mutable -> std::expected<void, std::string> {
    if (++setups > 1) return std::unexpected(std::string("setup ran twice"));
    return {};
  });
  auto app = builder.build_headless();
  EXPECT_TRUE(app) << app.error();
  return std::move(*app);
}

TEST(HeadlessApp, InitialisesServicesInRegistrationOrder) {
  std::vector<std::string> order;
  auto app = make_app(order);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(HeadlessApp, DispatchesWithArgumentsInParameterOrder) {
  std::vector<std::string> order;
  auto app = make_app(order);

  auto ok = app.invoke("add", {{"by", 2}, {"label", "x"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Json{{"value", 2}, {"label", "x"}}));  // the first Counter was kept

  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases{
      {Json::object(), "invalid args for command add: missing required key by"},
      {Json{{"label", 1}}, "invalid args for command add: missing required key by"},
      {Json{{"by", 1}}, "invalid args for command add: missing required key label"},
      {Json{{"by", "1"}, {"label", "x"}},
       "invalid args for command add: key by must be an integer"},
      {Json{{"by", 1.5}, {"label", "x"}},
       "invalid args for command add: key by must be an integer"},
      {Json{{"by", 1}, {"label", 1}}, "invalid args for command add: key label must be a string"},
      {Json{{"by", nullptr}, {"label", "x"}},
       "invalid args for command add: missing required key by"},
      {Json::array(), "invalid args for command add: missing required key by"},
  };
  for (const Case& c : cases) {
    auto result = app.invoke("add", c.args);
    ASSERT_FALSE(result) << c.args;
    EXPECT_EQ(result.error(), c.error) << c.args;
  }
  // Refused calls ran no body.
  EXPECT_EQ(app.invoke("add", {{"by", 0}, {"label", "y"}})->at("value"), 2);
}

TEST(HeadlessApp, AnswersErrorsWithPlainStrings) {
  std::vector<std::string> order;
  auto app = make_app(order);
  EXPECT_EQ(app.invoke("fail", Json::object()).error(), "it failed");
  EXPECT_EQ(app.invoke("throw", Json::object()).error(), "command throw failed: boom");
  EXPECT_EQ(app.invoke("nope", Json::object()).error(), "command nope not found");
  EXPECT_EQ(app.invoke("Add", Json::object()).error(), "command Add not found");
  EXPECT_NE(app.invoke("needs_missing_state", Json::object()).error().find("not managed"),
            std::string::npos);
}

TEST(HeadlessApp, LimitsServiceOperationsToTheAllowList) {
  std::vector<std::string> order;
  auto app = make_app(order);
  EXPECT_EQ(*app.invoke("first.ping", Json::object()), "pong");
  EXPECT_EQ(app.invoke("first.secret", Json::object()).error(),
            "operation first.secret not allowed");
  EXPECT_EQ(*app.invoke("second.secret", Json::object()), "leak");
  EXPECT_EQ(app.invoke("second.absent", Json::object()).error(), "command second.absent not found");
  EXPECT_EQ(app.invoke("third.ping", Json::object()).error(), "operation third.ping not allowed");
  EXPECT_EQ(app.invoke("app.version", Json::object()).error(), "operation app.version not allowed");
}

TEST(HeadlessApp, RecordsEventsEmittedFromAnyThread) {
  std::vector<std::string> order;
  auto app = make_app(order);
  const AppHandle handle = app.handle();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([handle, t] {
      for (int i = 0; i < 50; ++i) handle.emit("tick", Json{{"thread", t}, {"i", i}});
    });
  }
  for (auto& thread : threads) thread.join();
  const auto events = app.events();
  ASSERT_EQ(events.size(), 200u);
  std::vector<int> next(4, 0);
  for (const auto& event : events) {
    EXPECT_EQ(event.event, "tick");
    const int t = event.payload["thread"];
    EXPECT_EQ(event.payload["i"], next[static_cast<std::size_t>(t)]++);  // per-thread order kept
  }
}

TEST(HeadlessApp, RunsTheSetupHookOnce) {
  std::vector<std::string> order;
  auto app = make_app(order);
  EXPECT_TRUE(app.run_setup());
  EXPECT_TRUE(app.run_setup());  // already consumed: not run again
}

}  // namespace
}  // namespace norvane::webview

namespace norvane::webview {
namespace {

TEST(HeadlessApp, TellsTheListenHookAboutSubscriptions) {
  std::vector<std::string> seen;
  Builder builder;
  builder.on_listen([&seen](const AppHandle& app, std::string_view event) {
    seen.emplace_back(event);
    app.emit("kept-for-first-listener", Json(std::string(event)));
  });
  auto app = builder.build_headless();
  ASSERT_TRUE(app);
  app->listen("deep-link-received");
  EXPECT_EQ(seen, std::vector<std::string>{"deep-link-received"});
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].payload, "deep-link-received");
}

}  // namespace
}  // namespace norvane::webview
