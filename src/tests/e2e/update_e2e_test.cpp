// The update banner in the real host window: a loopback release server offers
// a newer version signed with a key made for this run; installing it replaces
// a temporary install target, reports its progress to the page and relaunches.

#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/testing/temp_folder.h"
#include "src/lib/base64.h"
#include "src/services/updater.h"
#include "src/tests/e2e/host_fixture.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Truncates and writes the bytes, then sets the mode, so a file can be made executable or not
// whatever it held before.
void write_bytes(const fs::path& path, const std::string& bytes, fs::perms mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(path, mode);
}

// Output is discarded; true only when the shell exited normally with status 0.
bool run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The release server: the manifest, and the package sent in pieces with
// pauses between them so that the page sees the download move.
class ReleaseServer {
 public:
  explicit ReleaseServer(std::string package) : package_(std::move(package)) {
    server_.Get("/desktop/stable/latest.json",
                [this](const httplib::Request&, httplib::Response& response) {
                  response.set_content(manifest_.dump(), "application/json");
                });
    // Streams the package in pieces of at most 16384 bytes with a 20 ms pause before each; a
    // 400000-byte package takes 25 pieces, about half a second, long enough for the bar to show
    // in-between percentages.
    server_.Get("/packages/norvane", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          package_.size(), "application/octet-stream",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t piece = std::min<std::size_t>(16384, package_.size() - offset);
            std::this_thread::sleep_for(20ms);
            return sink.write(package_.data() + offset, piece);
          });
    });
    // Binding before the listening thread starts fixes the port, so origin() is valid as soon as
    // the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to about 5 s for the server to run; it does not fail if it never does.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(1ms);
  }
  ~ReleaseServer() {
    // Stopping first makes listen_after_bind return, so the join cannot hang.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Until this is called the manifest is a null JSON value; it must be set before the host asks
  // for it. The package URL points back at this server, keyed by the current platform.
  void offer(const std::string& version, const std::string& signature) {
    const json entry = {{"url", origin() + "/packages/norvane"}, {"signature", signature}};
    manifest_ = {{"version", version},
                 {"notes", "Corrections et améliorations"},
                 {"pub_date", "2026-12-01T10:00:00Z"},
                 {"platforms", {{services::current_platform_key(), entry}}}};
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string package_;
  json manifest_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class DesktopUpdate : public ::testing::Test {
 protected:
  // Skips rather than fails when the host cannot run or minisign is missing; -W makes a key
  // without a password and -f overwrites any key already there.
  void SetUp() override {
    if (auto why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!run("command -v minisign")) GTEST_SKIP() << "minisign is not installed";
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path();
    fs::create_directories(dir_ / "install");
    target_ = dir_ / "install" / "norvane";
    ASSERT_TRUE(run("minisign -G -W -f -p '" + (dir_ / "test.pub").string() + "' -s '" +
                    (dir_ / "test.key").string() + "'"));
  }

  void TearDown() override {
    // The host goes first, then the service and release server it talks to; the variables are
    // cleared so they do not reach later tests.
    host_.reset();
    service_.reset();
    release_.reset();
    for (const char* name : {"NORVANE_TEST_UPDATE_ENDPOINT", "NORVANE_TEST_UPDATE_PUBKEY",
                             "NORVANE_TEST_UPDATE_INSTALL_PATH"}) {
      unsetenv(name);
    }
  }

  // Serves `package` as version 0.2.0, signed, and starts the host on a
  // signed-in page with the banner offering it.
  void offer_and_open(const std::string& package) {
    write_bytes(dir_ / "package", package, fs::perms(0644));
    // The trusted comment names the file and version 0.2.0; the detached signature is sent
    // base64-encoded as the manifest's signature.
    ASSERT_TRUE(run("minisign -S -s '" + (dir_ / "test.key").string() + "' -m '" +
                    (dir_ / "package").string() + "' -x '" + (dir_ / "package.minisig").string() +
                    "' -t 'timestamp:1 file:norvane version:0.2.0'"));
    release_ = std::make_unique<ReleaseServer>(package);
    release_->offer("0.2.0", to_base64(read_bytes(dir_ / "package.minisig")));

    // Set before the service and host are started: the host is pointed at the loopback manifest,
    // the run's public key and the temporary install target.
    setenv("NORVANE_TEST_UPDATE_ENDPOINT",
           (release_->origin() + std::string(services::kUpdateManifestPath)).c_str(), 1);
    setenv("NORVANE_TEST_UPDATE_PUBKEY", to_base64(read_bytes(dir_ / "test.pub")).c_str(), 1);
    setenv("NORVANE_TEST_UPDATE_INSTALL_PATH", target_.c_str(), 1);
    auto service = SignedInService::start();
    ASSERT_TRUE(service.has_value()) << service.error();
    service_ = std::move(*service);
    auto host = HostInstance::start("update-e2e");
    ASSERT_TRUE(host.has_value()) << host.error();
    host_ = std::move(*host);
    ASSERT_DONE(SignedInService::sign_in(*host_));
    ASSERT_DONE(host_->open("/record"));
    ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=update-banner]')"))
        << "no update banner";
    // Collapses runs of whitespace so the banner text compares as one line.
    const auto text = host_->driver().execute(
        "return document.querySelector('[data-testid=update-banner]')"
        ".textContent.replace(/\\s+/g, ' ').trim();");
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(text->get<std::string>().starts_with(
        "Une nouvelle version de Norvane est disponible (0.2.0)"))
        << *text;
  }

  norvane::testing::TempFolder folder_{"norvane-update-e2e"};
  fs::path dir_;
  fs::path target_;
  std::unique_ptr<ReleaseServer> release_;
  std::unique_ptr<SignedInService> service_;
  std::unique_ptr<HostInstance> host_;
};

TEST_F(DesktopUpdate, InstallReportsProgressTo100AndReplacesTheTarget) {
  // Not executable, so the relaunch after the install fails and leaves the
  // page in place to be read.
  write_bytes(target_, "old program\n", fs::perms(0644));
  std::string package;
  // Appends numbered lines until the package reaches 400000 bytes.
  for (int i = 0; package.size() < 400000; ++i) package += "new build " + std::to_string(i) + "\n";
  offer_and_open(package);
  // A fatal failure inside the helper only returns from the helper, so the test must stop itself.
  if (HasFatalFailure()) return;

  // Every percentage the bar shows, and what the page logs.
  auto watching = host_->driver().execute(R"(
    window.__percents = [];
    window.__errors = [];
    const log = console.error.bind(console);
    console.error = (...args) => { window.__errors.push(args.map(String).join(' ')); log(...args); };
    const seen = () => {
      const bar = document.querySelector('[data-testid=update-banner] [role=progressbar]');
      if (!bar) return;
      const value = Number(bar.getAttribute('aria-valuenow'));
      if (window.__percents[window.__percents.length - 1] !== value) window.__percents.push(value);
    };
    new MutationObserver(seen).observe(document.body,
      { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-valuenow'] });
    return true;
  )");
  ASSERT_TRUE(watching) << watching.error();
  ASSERT_DONE(host_->click_button("Installer"));

  // Installed, then the relaunch is refused: the buttons come back.
  ASSERT_TRUE(
      host_->wait_for("window.__errors.some((e) => e.startsWith('Update install failed:'))", 120s));
  ASSERT_TRUE(
      host_->wait_for("[...document.querySelectorAll('button')]"
                      ".some((b) => b.textContent.trim() === 'Installer')"));
  // The observer records a value only when it differs from the last one, so repeats are collapsed;
  // the list must end at 100, never go down, and hold at least one value strictly between 0 and
  // 100.
  const auto percents = host_->driver().execute("return window.__percents;");
  ASSERT_TRUE(percents) << percents.error();
  ASSERT_FALSE(percents->empty());
  EXPECT_EQ(percents->back(), 100) << *percents;
  bool moving = false;
  for (std::size_t i = 0; i < percents->size(); ++i) {
    const int value = (*percents)[i].get<int>();
    if (value > 0 && value < 100) moving = true;
    if (i > 0) {
      EXPECT_GE(value, (*percents)[i - 1].get<int>()) << *percents;
    }
  }
  EXPECT_TRUE(moving) << "no percentage between 0 and 100: " << *percents;

  // The target now holds the package's exact bytes.
  EXPECT_EQ(read_bytes(target_), package);
  const auto errors = host_->driver().execute("return window.__errors;");
  ASSERT_TRUE(errors) << errors.error();
  EXPECT_NE(errors->dump().find("Failed to restart"), std::string::npos) << *errors;
}

TEST_F(DesktopUpdate, TheInstalledVersionIsRelaunched) {
  const fs::path marker = dir_ / "relaunched";
  // An executable placeholder, so the relaunch can actually start the installed file.
  write_bytes(target_, "#!/bin/sh\nexit 1\n", fs::perms(0755));
  // The "new version" notes how it was started and ends; the window goes
  // with the old process.
  offer_and_open("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + "'\n");
  if (HasFatalFailure()) return;
  ASSERT_DONE(host_->click_button("Installer"));
  // Polls every 100 ms, up to 1200 times (about 120 s), until the marker has content.
  for (int i = 0; i < 1200 && read_bytes(marker).empty(); ++i) std::this_thread::sleep_for(100ms);
  // Started with the arguments of the program it replaced.
  EXPECT_EQ(read_bytes(marker), "--automation\n");
}

}  // namespace
}  // namespace norvane::host::e2e
