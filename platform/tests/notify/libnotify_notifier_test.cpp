/*
 * Runs the libnotify-backed notifier against a private D-Bus session bus, on which FakeDaemon
 * plays the notification service. The daemon starts a dbus-daemon process, points
 * DBUS_SESSION_BUS_ADDRESS at it, and serves the org.freedesktop.Notifications interface on its
 * own GLib main loop thread. Each Notify is recorded and answered with the reaction chosen by
 * set_script. One daemon is shared by all tests for the whole run, so tests set their script first
 * and compare received() against a count taken before. A global environment kills the bus at the
 * end, and the fixture claims the service name before each test because one test releases it.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/notify/notify.h"

namespace norvane::platform::notify {
namespace {

// The debug form names the kind and, for closed and action, quotes the text carried with it.
TEST(Reaction, DebugForms) {
  EXPECT_EQ((Reaction{Reaction::Kind::clicked, {}}).debug_form(), "Click");
  EXPECT_EQ((Reaction{Reaction::Kind::none, {}}).debug_form(), "None");
  EXPECT_EQ((Reaction{Reaction::Kind::closed, "dismissed by the user"}).debug_form(),
            "Closed(\"dismissed by the user\")");
  EXPECT_EQ((Reaction{Reaction::Kind::action, "snooze"}).debug_form(), "Action(\"snooze\")");
}

// Introspection data for the methods and signals the fake serves. serve registers its first
// interface, and on_call dispatches on the method name alone.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// A private session bus with a scripted notification daemon on it. The daemon
// answers each Notify with the scripted user reaction.
class FakeDaemon {
 public:
  // How the fake answers each Notify: click sends the default action and then a close, while
  // dismiss and expire send only a close, with different reasons.
  enum class Script { click, dismiss, expire };

  // What one Notify call carried, as recorded by on_call, for the tests to compare.
  struct Received {
    std::string app_name;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string desktop_entry;
    bool suppress_sound = false;
  };

  FakeDaemon() {
    // With these options the bus prints its address and then its pid, one per line, on standard
    // output.
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out) != nullptr) address_ = trim(line);
    if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
    ::pclose(out);
    // Without both values the constructor returns before starting the thread, so loop_ and
    // connection_ stay null and ready() is false.
    if (address_.empty() || pid_ <= 0) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // The session address set above makes this process's later session-bus connections reach the
    // private bus. The serve thread gets its own context and loop.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // Waits until serve has published connection_, whether it connected or not, so ready() gives a
    // settled answer.
    changed_.wait(lock, [this] { return started_; });
  }

  ~FakeDaemon() {
    // Only set when the thread was started. The loop is quit and the thread joined before the loop
    // and context it uses are released.
    if (loop_ != nullptr) {
      g_main_loop_quit(loop_);
      thread_.join();
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    }
    stop_bus();
  }

  bool ready() const { return connection_ != nullptr; }

  void stop_bus() {
    // pid_ is reset after the kill, so calls from both the destructor and the global teardown kill
    // the bus only once.
    if (pid_ <= 0) return;
    // The shared session connection libnotify uses ends the process when its
    // bus goes away, unless told otherwise.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    ::kill(pid_, SIGTERM);
    pid_ = -1;
  }

  void set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = script;
  }

  // Owns or releases the notification service's name.
  bool set_present(bool present) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        present ? "RequestName" : "ReleaseName",
        present ? g_variant_new("(su)", "org.freedesktop.Notifications", 4u)
                : g_variant_new("(s)", "org.freedesktop.Notifications"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Only a failed call counts as failure; the bus's answer to the name request itself is not
    // looked at.
    if (reply == nullptr) {
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  // Returns a copy taken under the lock, since on_call appends from the serve thread.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Drops the trailing newline or carriage return that fgets keeps.
  static std::string trim(const char* text) {
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  void serve() {
    // Making the context the thread default ties the connection's dispatch, including the method
    // calls registered below, to this thread's loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection separate from the one libnotify uses, so the fake is its own peer on the bus.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = nullptr;
    if (connection != nullptr) {
      node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      // Only method calls are handled; no properties are served.
      static const GDBusInterfaceVTable vtable{&FakeDaemon::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    g_clear_error(&error);
    {
      // Published even when the connection failed, so the constructor's wait ends either way.
      std::lock_guard lock(mutex_);
      connection_ = connection;
      started_ = true;
    }
    changed_.notify_all();
    // The loop runs only when connected, until the destructor quits it; the cleanup below then
    // happens on this thread.
    if (connection != nullptr) g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) g_object_unref(connection);
    g_main_context_pop_thread_default(context_);
  }

  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeDaemon*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      // Advertises the actions and body capabilities to the client.
      const gchar* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "fake", "norvane-tests", "1", "1.2"));
    } else if (name == "CloseNotification") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Notify") {
      const gchar* app = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      // The & forms borrow strings from parameters for the length of this call. The null pointers
      // skip the replaced id, the icon and the timeout.
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, nullptr, nullptr, &summary, &body,
                    &actions, &hints, nullptr);
      Received received{app, summary, body, {}, {}, false};
      const gchar* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) received.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const gchar* entry = nullptr;
      // Both hints are optional; when absent, the fields keep their empty and false defaults.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) received.desktop_entry = entry;
      gboolean quiet = FALSE;
      if (g_variant_lookup(hints, "suppress-sound", "b", &quiet)) received.suppress_sound = quiet;
      g_variant_unref(hints);
      Script script;
      {
        // The record and the script are taken in one locked step, so a script change from the test
        // thread cannot fall between them.
        std::lock_guard lock(self->mutex_);
        self->received_.push_back(received);
        script = self->script_;
      }
      // Only this thread touches the counter, which starts at 0, so ids run 1, 2, 3 and onward
      // over the whole test run.
      const guint32 id = ++self->next_id_;
      // The id is returned before the signals that carry it are sent.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      const char* path = "/org/freedesktop/Notifications";
      const char* iface = "org.freedesktop.Notifications";
      if (script == Script::click) {
        // Signals go only to the caller, using its unique name as destination.
        g_dbus_connection_emit_signal(connection, sender, path, iface, "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
      }
      // ClosesAreReportedByReason expects reason 2 to come back as a user dismissal. It expects
      // reason 1, used only for expire, to come back as no reaction.
      const guint32 reason = script == Script::expire ? 1 : 2;
      g_dbus_connection_emit_signal(connection, sender, path, iface, "NotificationClosed",
                                    g_variant_new("(uu)", id, reason), nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    }
  }

  // The bus's address; empty until the daemon has printed it.
  std::string address_;
  // The bus process, or -1 once killed or when it never started.
  int pid_ = -1;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ together with connection_, received_ and script_; changed_ signals when it
  // becomes true.
  bool started_ = false;
  GDBusConnection* connection_ = nullptr;
  Script script_ = Script::click;
  std::vector<Received> received_;
  guint32 next_id_ = 0;
};

// The notifier and libnotify are process-wide, so is the bus they talk to. It
// stays up until the test program ends: libnotify keeps its connection.
FakeDaemon* started_daemon = nullptr;

FakeDaemon& daemon() {
  // Created on first use and never deleted here, so the environment below is what kills the bus.
  if (started_daemon == nullptr) started_daemon = new FakeDaemon();
  return *started_daemon;
}

class StopBus : public ::testing::Environment {
 public:
  void TearDown() override {
    if (started_daemon != nullptr) started_daemon->stop_bus();
  }
};
// Registered during static initialisation, so gtest calls TearDown once after all tests.
[[maybe_unused]] const auto* const stop_bus = ::testing::AddGlobalTestEnvironment(new StopBus);

class LibnotifyNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no bus the whole test is skipped rather than failed.
    if (!daemon().ready()) GTEST_SKIP() << "dbus-daemon is not available";
    // Claimed anew before each test because SendFailsWithoutANotificationDaemon releases it.
    ASSERT_TRUE(daemon().set_present(true));
    notifier_ = make_system_notifier();
    // The application id set here is what the daemon receives as app_name.
    ASSERT_TRUE(notifier_->set_application("com.norvane.desktop").has_value());
  }

  // Sends the given title with a fixed non-ASCII body and blocks until the daemon's reaction comes
  // back.
  std::expected<Reaction, std::string> send(std::string title = "Norvane") {
    return notifier_->send_and_wait({std::move(title),
                                     "D\xC3\xA9marrer l\xE2\x80\x99"
                                     "enregistrement ?"});
  }

  std::shared_ptr<Notifier> notifier_;
};

TEST_F(LibnotifyNotifier, ClickOnTheNotificationIsReported) {
  daemon().set_script(FakeDaemon::Script::click);
  // The daemon is shared, so the count is taken first and exactly one new Notify is expected.
  const auto before = daemon().received().size();
  const auto reaction = send();
  ASSERT_TRUE(reaction.has_value()) << reaction.error();
  EXPECT_EQ(reaction->kind, Reaction::Kind::clicked);

  const auto received = daemon().received();
  ASSERT_EQ(received.size(), before + 1);
  EXPECT_EQ(received.back().app_name, "com.norvane.desktop");
  EXPECT_EQ(received.back().summary, "Norvane");
  EXPECT_EQ(received.back().body,
            "D\xC3\xA9marrer l\xE2\x80\x99"
            "enregistrement ?");
  // Actions arrive as identifier and label pairs, so at least two entries are needed to hold the
  // default action.
  ASSERT_GE(received.back().actions.size(), 2u);
  EXPECT_EQ(received.back().actions[0], "default");
  // The desktop entry and the quiet hint come from the notifier itself, not from anything this
  // test set.
  EXPECT_EQ(received.back().desktop_entry, "norvane");
  EXPECT_TRUE(received.back().suppress_sound);
}

TEST_F(LibnotifyNotifier, ClosesAreReportedByReason) {
  daemon().set_script(FakeDaemon::Script::dismiss);
  const auto dismissed = send();
  ASSERT_TRUE(dismissed.has_value()) << dismissed.error();
  EXPECT_EQ(dismissed->debug_form(), "Closed(\"dismissed by the user\")");

  daemon().set_script(FakeDaemon::Script::expire);
  const auto expired = send();
  ASSERT_TRUE(expired.has_value()) << expired.error();
  EXPECT_EQ(expired->kind, Reaction::Kind::none);
}

TEST_F(LibnotifyNotifier, SeveralThreadsWaitForTheirOwnNotifications) {
  daemon().set_script(FakeDaemon::Script::click);
  std::vector<std::thread> threads;
  std::vector<std::optional<Reaction::Kind>> kinds(3);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    threads.emplace_back([this, &kinds, i] {
      const auto reaction = send("Norvane " + std::to_string(i));
      // A failed send leaves the slot empty, which then fails the check below.
      if (reaction) kinds[i] = reaction->kind;
    });
  }
  for (auto& thread : threads) thread.join();
  // Every waiter must return a clicked reaction; none may be left blocked or given an error by the
  // other threads' traffic.
  for (const auto& kind : kinds) EXPECT_EQ(kind, Reaction::Kind::clicked);
}

TEST_F(LibnotifyNotifier, SendFailsWithoutANotificationDaemon) {
  // With the name released the service has no owner on the bus, so the send must fail with a
  // non-empty reason.
  ASSERT_TRUE(daemon().set_present(false));
  const auto reaction = send();
  ASSERT_FALSE(reaction.has_value());
  EXPECT_FALSE(reaction.error().empty());
  ASSERT_TRUE(daemon().set_present(true));
  EXPECT_TRUE(send().has_value());  // a daemon that comes back is used again
}

}  // namespace
}  // namespace norvane::platform::notify
