#pragma once

// The real host started by WebKitWebDriver under the test display, with a data
// directory of its own, and helpers to drive its page. Environment variables
// the host should see are set before start(): the driver passes its own
// environment to the program it launches.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/testing/temp_folder.h"
#include "src/tests/e2e/webdriver_client.h"

extern char** environ;

// Stops the test with the step's error text.
#define ASSERT_DONE(step)                            \
  do {                                               \
    auto done_ = (step);                             \
    ASSERT_TRUE(done_.has_value()) << done_.error(); \
  } while (false)

namespace norvane::host::e2e {

// A whole file's bytes; empty when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// Polls `check` every 100 ms until it holds or `seconds` pass; whether it held.
inline bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

// Why a host test cannot run here, or "" when it can.
inline std::string host_unavailable() {
  if (std::getenv("DISPLAY") == nullptr) return "no display";
  if (access(kDriver, X_OK) != 0) return "WebKitWebDriver is not installed";
  return "";
}

// The page is up and holds the bridge.
inline constexpr const char* kBridgeReady =
    "document.readyState === 'complete' && !!window.__NORVANE_HOST__";

struct HostStart {
  int asset_port = 0;  // 0: a free one
  // What the first page must show before start() returns.
  std::string ready = kBridgeReady;
  // The driver's and the program's output (diagnostics, the page's console)
  // go to log_path() instead of the test's output.
  bool keep_log = false;
};

class HostInstance {
 public:
  // `name` keys the temporary folder. The host's data directory is
  // root()/data/com.norvane.desktop. A `root` given (from keep_root() of an
  // earlier instance) starts the program again on the same files.
  static std::expected<std::unique_ptr<HostInstance>, std::string> start(
      const std::string& name, const std::filesystem::path& root = {}, const HostStart& how = {}) {
    std::unique_ptr<HostInstance> host(new HostInstance());
    host->folder_ = root.empty() ? norvane::testing::TempFolder("norvane-" + name)
                                 : norvane::testing::TempFolder::adopt(root);
    if (!host->folder_.ok()) return std::unexpected("no temporary folder for the host");
    const std::filesystem::path& home = host->folder_.path();
    host->asset_port_ = how.asset_port != 0 ? how.asset_port : free_port();
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "cache");
    std::filesystem::create_directories(home / "downloads");
    std::filesystem::create_directories(home / "config");
    // The web view saves downloads to the user's download folder.
    {
      std::ofstream dirs(home / "config" / "user-dirs.dirs");
      dirs << "XDG_DOWNLOAD_DIR=\"" << (home / "downloads").string() << "\"\n";
    }
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("NORVANE_ASSET_PORT", std::to_string(host->asset_port_).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Second launches of this host find it here (see second_launch).
    setenv("NORVANE_TEST_INSTANCE_DIR", host->instance_dir().c_str(), 1);
    // A host never asks the real release server: unless the test serves
    // releases itself, a loopback endpoint answers that there is nothing new.
    if (std::getenv("NORVANE_TEST_UPDATE_ENDPOINT") == nullptr) {
      if (auto served = host->serve_no_update(); !served) return std::unexpected(served.error());
    }
    // Links the host would hand to the desktop are written here instead.
    setenv("NORVANE_TEST_OPENER_LOG", host->opener_log().c_str(), 1);

    const int driver_port = free_port();
    const std::string port_arg = "--port=" + std::to_string(driver_port);
    char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(port_arg.c_str()), nullptr};
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    if (how.keep_log) {
      const std::string log = host->log_path().string();
      posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, log.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO);
    }
    const int spawned = posix_spawn(&host->driver_pid_, kDriver, &output, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&output);
    if (spawned != 0) return std::unexpected("cannot start " + std::string(kDriver));
    host->session_ = std::make_unique<WebDriverSession>("127.0.0.1", driver_port);
    const nlohmann::json capabilities = {
        {"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", NORVANE_HOST_BINARY}, {"args", nlohmann::json::array({"--automation"})}}}}}};
    std::string error;
    int refused = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto created = host->session_->create(capabilities);
      if (created) break;
      error = created.error();
      // Retry while the driver is not listening yet, and a few times when a
      // slow first start of the web process made the driver give up.
      const bool slow_start = error.find("session not created") != std::string::npos;
      if (slow_start && ++refused >= 3) break;
      if (!error.starts_with("no answer") && !slow_start) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!host->session_->active()) return std::unexpected("no WebDriver session: " + error);
    if (!host->wait_for(how.ready)) {
      return std::unexpected("the first page never loaded");
    }
    return host;
  }

  ~HostInstance() {
    if (session_) (void)session_->close();
    session_.reset();
    if (driver_pid_ > 0) {
      kill(driver_pid_, SIGTERM);
      waitpid(driver_pid_, nullptr, 0);
    }
    if (no_update_) {
      unsetenv("NORVANE_TEST_UPDATE_ENDPOINT");
      no_update_->stop();
      no_update_thread_.join();
    }
  }

  HostInstance(const HostInstance&) = delete;
  HostInstance& operator=(const HostInstance&) = delete;

  WebDriverSession& driver() { return *session_; }
  // The folder outlives this instance; the caller hands it to the next one.
  std::filesystem::path keep_root() { return folder_.release(); }

  // The program the driver started (its child), or 0 when there is none.
  pid_t program_pid() const {
    std::error_code error;
    const auto tasks = "/proc/" + std::to_string(driver_pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream children(task.path() / "children");
      pid_t pid = 0;
      if (children >> pid) return pid;
    }
    return 0;
  }

  // Waits until `pid` has ended (gone, or a zombie the driver has not reaped).
  static bool wait_ended(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      if (!std::getline(stat, text)) return true;
      const auto close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path data_dir() const { return root() / "data" / "com.norvane.desktop"; }
  std::filesystem::path downloads_dir() const { return root() / "downloads"; }
  // One line per link the host would have opened: its argument vector as JSON.
  std::filesystem::path opener_log() const { return root() / "opener.log"; }
  std::string origin() const { return "http://localhost:" + std::to_string(asset_port_); }
  std::filesystem::path instance_dir() const { return root() / "instance"; }
  // Where a host started with keep_log writes its output.
  std::filesystem::path log_path() const { return root() / "host.log"; }

  // A failed test's evidence: the window as screenshot.png and the program's
  // and page's log lines as page.log (when kept), saved into `dir`.
  void save_evidence(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    if (auto png = session_->screenshot()) {
      std::ofstream(dir / "screenshot.png", std::ios::binary) << *png;
    } else {
      std::ofstream(dir / "screenshot.error.txt") << png.error() << "\n";
    }
    std::filesystem::copy_file(log_path(), dir / "page.log",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    if (auto url = session_->url()) std::ofstream(dir / "url.txt") << *url << "\n";
  }

  // Requests the "no update" endpoint has answered (0 when the test serves its own).
  int update_checks() const { return update_checks_.load(); }

  // Starts the program again with `args` (then "--automation"), as the desktop
  // does for a link; returns its exit status once it ended.
  std::expected<int, std::string> second_launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {NORVANE_HOST_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    argv_text.emplace_back("--automation");
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"NORVANE_TEST_INSTANCE_DIR=" + instance_dir().string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("NORVANE_TEST_INSTANCE_DIR="))
        env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, NORVANE_HOST_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) {
      return std::unexpected("cannot start the second launch");
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::unexpected("the second launch never ended");
  }

  // Opens `path` of our own origin and waits for the new page's bridge.
  std::expected<void, std::string> open(const std::string& path) {
    if (auto gone = session_->navigate(origin() + path); !gone) return gone;
    if (!wait_for("document.readyState === 'complete' && !!window.__NORVANE_HOST__")) {
      return std::unexpected("the page " + path + " never loaded");
    }
    return {};
  }

  // Runs `body` in the page; it ends by calling done(value).
  std::expected<nlohmann::json, std::string> run_async(const std::string& body,
                                                       const nlohmann::json& args = {}) {
    return session_->execute_async("const done = arguments[arguments.length - 1];" + body,
                                   args.is_null() ? nlohmann::json::array() : args);
  }

  // Polls the expression `condition` in the page until it holds.
  bool wait_for(const std::string& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto held =
          session_->execute("try { return !!(" + condition + "); } catch (e) { return false; }");
      if (held && *held == true) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Clicks the first button whose visible text or label is `text`.
  std::expected<void, std::string> click_button(const std::string& text) {
    auto clicked = session_->execute(
        "const wanted = arguments[0];"
        "const button = [...document.querySelectorAll('button')].find((b) =>"
        "  b.textContent.trim() === wanted || b.getAttribute('aria-label') === wanted);"
        "if (!button || button.disabled) return false;"
        "button.click(); return true;",
        nlohmann::json::array({text}));
    if (!clicked) return std::unexpected(clicked.error());
    if (*clicked != true) return std::unexpected("no enabled button \"" + text + "\"");
    return {};
  }

 private:
  HostInstance() = default;

  std::expected<void, std::string> serve_no_update() {
    no_update_ = std::make_unique<httplib::Server>();
    no_update_->Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++update_checks_;
      const nlohmann::json manifest = {{"version", "0.0.0"},
                                       {"notes", ""},
                                       {"pub_date", "2020-01-01T00:00:00Z"},
                                       {"url", "http://127.0.0.1:9/none"},
                                       {"signature", "none"}};
      response.set_content(manifest.dump(), "application/json");
    });
    const int port = no_update_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::unexpected("no free port for the update endpoint");
    no_update_thread_ = std::thread([server = no_update_.get()] { server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !no_update_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    setenv("NORVANE_TEST_UPDATE_ENDPOINT",
           ("http://127.0.0.1:" + std::to_string(port) + "/desktop/stable/latest.json").c_str(), 1);
    return {};
  }

  norvane::testing::TempFolder folder_;
  int asset_port_ = 0;
  pid_t driver_pid_ = 0;
  std::unique_ptr<WebDriverSession> session_;
  std::unique_ptr<httplib::Server> no_update_;
  std::thread no_update_thread_;
  std::atomic<int> update_checks_{0};
};

// Where the running test keeps what it saves on failure: beside the test
// run's results (NORVANE_BUILD_DIR/test-results, as scripts/run-tests keeps
// them), in a folder named after the test.
inline std::filesystem::path failure_evidence_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const char* build = std::getenv("NORVANE_BUILD_DIR");
  const std::filesystem::path base = build != nullptr ? std::filesystem::path(build) : ".";
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("unnamed");
  return base / "test-results" / "e2e-failures" / name;
}

// A suite whose tests share one host, started before the first test as
// `Suite::kHostName`. A suite that needs more set-up before the host starts
// (a service, settings in the environment) starts its own HostInstance.
template <typename Suite>
class SharedHostSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!host_unavailable().empty()) return;
    auto started = HostInstance::start(Suite::kHostName);
    if (started) {
      host_ = std::move(*started);
    } else {
      setup_error_ = started.error();
    }
  }

  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(host_ != nullptr) << setup_error_;
  }

  static WebDriverSession& page() { return host_->driver(); }
  static std::string origin() { return host_->origin(); }

  static inline std::unique_ptr<HostInstance> host_;
  static inline std::string setup_error_;
};

// The remote service as far as the signed-in pages need it to open: a user
// and empty lists, on a free loopback port. start() hands its address to the
// next host started (NORVANE_TEST_PAGE_SETTINGS, read under automation).
class SignedInService {
 public:
  static constexpr const char* kToken = "e2e-token";

  static std::expected<std::unique_ptr<SignedInService>, std::string> start() {
    std::unique_ptr<SignedInService> service(new SignedInService());
    auto& server = service->server_;
    server.Options(".*", [](const httplib::Request& request, httplib::Response& response) {
      allow(request, response);
      response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
      response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
      response.status = 204;
    });
    server.Get("/api/users/me", [](const httplib::Request& request, httplib::Response& response) {
      allow(request, response);
      const nlohmann::json user = {{"id", 1},
                                   {"email", "e2e@norvane.test"},
                                   {"first_name", "Test"},
                                   {"last_name", "Hôte"},
                                   {"banned", false},
                                   {"disabled", false}};
      response.set_content(user.dump(), "application/json");
    });
    // Everything else: an empty list, which every list store accepts.
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      allow(request, response);
      response.set_content("[]", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::unexpected(std::string("no free port for the service"));
    service->thread_ = std::thread([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string origin = "http://localhost:" + std::to_string(port);
    setenv("NORVANE_TEST_PAGE_SETTINGS",
           nlohmann::json{{"apiBaseUrl", origin},
                          {"realtimeBaseUrl", "ws://localhost:" + std::to_string(port)}}
               .dump()
               .c_str(),
           1);
    return service;
  }

  ~SignedInService() {
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Stores the session token in the page, as signing in does.
  static std::expected<void, std::string> sign_in(HostInstance& host) {
    auto stored =
        host.driver().execute("localStorage.setItem('authToken', arguments[0]); return true;",
                              nlohmann::json::array({kToken}));
    if (!stored) return std::unexpected(stored.error());
    return {};
  }

 private:
  SignedInService() = default;
  static void allow(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", request.get_header_value("Origin"));
    response.set_header("Vary", "Origin");
  }
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace norvane::host::e2e
