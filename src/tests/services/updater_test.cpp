/*
 * Exercises check_for_update and download_and_install against a local HTTP server with real
 * minisign signatures. The suite makes two key pairs once with the minisign tool. Each test writes
 * a package of about 300000 bytes, signs it with the good key, places an old program in an install
 * folder, and serves a manifest, the package and a chunked copy of it. Tests then change the
 * manifest, the served bytes, the signature or the config. They check the offer, the progress
 * events and the error text, and that a refused install left the program and its folder as they
 * were.
 */
#include "src/services/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "src/lib/base64.h"
#include "src/services/minisign.h"
#include "src/tests/services/test_support.h"

namespace norvane::host::services {
namespace {

using norvane::testing::TempFolder;
using testing::read_text;
using testing::write_text;

// Runs a shell command with its output silenced and returns its exit code, or -1 when it did not
// exit normally.
int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minisign key pair made with the minisign tool for this test run.
struct KeyPair {
  // Path of the secret key; public_text holds the text of the matching .pub file.
  std::filesystem::path secret;
  std::string public_text;  // the two-line public key file

  static KeyPair make(const std::filesystem::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".key"), {}};
    const auto pub = dir / (name + ".pub");
    // -W makes a key without a password so signing never prompts, and -f overwrites files from an
    // earlier run.
    EXPECT_EQ(run("minisign -G -W -f -p '" + pub.string() + "' -s '" + k.secret.string() + "'"), 0);
    k.public_text = read_text(pub);
    return k;
  }

  // The signature file's text for `file`.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted = "timestamp:1\tfile:norvane\tversion:0.2.0") const {
    // The signature is written beside the file as .minisig and read back as text; -l asks for a
    // legacy signature, and trusted becomes the trusted comment.
    const auto sig = file.string() + ".minisig";
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret.string() +
                  "' -m '" + file.string() + "' -x '" + sig + "' -t '" + trusted + "'"),
              0);
    return read_text(sig);
  }
};

class Updates : public ::testing::Test {
 protected:
  // Keys are made once per suite and live in a folder that outlasts every test.
  static void SetUpTestSuite() {
    keys_dir_ = std::make_unique<TempFolder>();
    good_key_ = std::make_unique<KeyPair>(KeyPair::make(keys_dir_->path(), "good"));
    other_key_ = std::make_unique<KeyPair>(KeyPair::make(keys_dir_->path(), "other"));
  }
  // The keys are released before the folder holding their files is removed.
  static void TearDownTestSuite() {
    good_key_.reset();
    other_key_.reset();
    keys_dir_.reset();
  }

  void SetUp() override {
    // A package big enough to arrive in several pieces.
    package_.reserve(300000);
    // Lines are appended until the package reaches 300000 bytes.
    for (int i = 0; package_.size() < 300000; ++i)
      package_ += "new program build " + std::to_string(i) + "\n";
    write_text(tmp_ / "package", package_);
    signature_ = good_key_->sign(tmp_ / "package");

    std::filesystem::create_directories(tmp_ / "install");
    program_ = tmp_ / "install" / "norvane";
    write_text(program_, kOldProgram);
    std::filesystem::permissions(program_, std::filesystem::perms(0755));

    server_.Get("/desktop/stable/latest.json",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_content(manifest_(), "application/json");
                });
    // served_package_ lets a test serve bytes other than those that were signed; when it is empty,
    // the real package is served.
    server_.Get("/norvane", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_package_.empty() ? package_ : served_package_,
                      "application/octet-stream");
    });
    // This route sends the package without a length, in pieces of at most 65536 bytes: for 300000
    // bytes that is four full pieces and then 37856 bytes, after which offset reaches the size and
    // done() ends the reply.
    server_.Get("/chunked/norvane", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= package_.size()) {
              sink.done();
              return true;
            }
            const auto n = std::min<std::size_t>(65536, package_.size() - offset);
            sink.write(package_.data() + offset, n);
            return true;
          });
    });
    // Binds to a free port on loopback; a non-positive result means binding failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already accepting.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(server_.is_running());

    // Points the updater at the local server; allow_loopback_http permits plain HTTP to it.
    config_.endpoint = origin() + "/desktop/stable/latest.json";
    // public_key is the Base64 of the whole two-line key file.
    config_.public_key = to_base64(good_key_->public_text);
    config_.current_version = "0.1.7";
    config_.platform_key = current_platform_key();
    config_.install_path = program_;
    config_.allow_loopback_http = true;
    // The default manifest offers 0.2.0, newer than the current 0.1.7, with the signature text in
    // Base64.
    manifest_ = [this] { return manifest("0.2.0", origin() + "/norvane", to_base64(signature_)); };
  }

  void TearDown() override {
    // stop comes before join, because listen_after_bind does not return until the server stops.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Places the same entry under this platform's key and under one other key, so the updater has to
  // pick its own platform.
  std::string manifest(const std::string& version, const std::string& url,
                       const std::string& signature) const {
    nlohmann::json entry = {{"url", url}, {"signature", signature}};
    return nlohmann::json{{"version", version},
                          {"notes", "Corrections et améliorations"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms", {{config_.platform_key, entry}, {"darwin-aarch64", entry}}}}
        .dump();
  }

  // The installed program is what it was and nothing was left beside it.
  void expect_untouched() const {
    EXPECT_EQ(read_text(program_), kOldProgram);
    EXPECT_EQ(testing::mode_of(program_), 0755u);
    // Counting the entries in the install folder catches a leftover temporary file; only the
    // program may remain.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(program_.parent_path()))
      ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left beside the program";
  }

  static constexpr const char* kOldProgram = "old program 0.1.7";
  static inline std::unique_ptr<TempFolder> keys_dir_;
  static inline std::unique_ptr<KeyPair> good_key_;
  static inline std::unique_ptr<KeyPair> other_key_;

  TempFolder tmp_;
  std::string package_;
  std::string served_package_;
  std::string signature_;
  std::filesystem::path program_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  UpdaterConfig config_;
  // Called on every manifest request, so a test can replace it before calling the updater.
  std::function<std::string()> manifest_;
};

TEST_F(Updates, CheckDescribesANewerVersion) {
  // The outer result carries fetch or parse errors; the inner value is empty when no newer version
  // is offered.
  auto offer = check_for_update(config_);
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->to_json(), (nlohmann::json{{"current_version", "0.1.7"},
                                                 {"version", "0.2.0"},
                                                 {"date", "2026-12-01T10:00:00Z"},
                                                 {"notes", "Corrections et améliorations"}}));
}

TEST_F(Updates, CheckReadsTheFlatManifestShape) {
  // A manifest without platforms carries url and signature at its top level.
  manifest_ = [this] {
    return nlohmann::json{
        {"version", "0.1.8"}, {"url", origin() + "/norvane"}, {"signature", "c2ln"}}
        .dump();
  };
  auto offer = check_for_update(config_);
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->version, "0.1.8");
  EXPECT_EQ((*offer)->url, origin() + "/norvane");
}

TEST_F(Updates, CheckAnswersNothingForAnOlderOrEqualVersion) {
  // An equal version, older ones and a prerelease of the current version each give an empty offer,
  // not an error.
  for (const char* version : {"0.1.7", "0.1.6", "0.1.7-rc.1", "0.0.99"}) {
    manifest_ = [&] { return manifest(version, origin() + "/norvane", to_base64(signature_)); };
    auto offer = check_for_update(config_);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
}

TEST_F(Updates, CheckRefusesAManifestWithoutPackageOrSignature) {
  const std::string url_missing = "the `url` field was not set on the updater response";
  const std::string sig_missing = "the `signature` field was not set on the updater response";
  struct Case {
    nlohmann::json manifest;
    std::string error;
  };
  // An entry only under another platform, or one missing a field, is reported as that field not
  // being set.
  const Case cases[] = {
      {{{"version", "0.2.0"}, {"signature", "c2ln"}}, url_missing},
      {{{"version", "0.2.0"}, {"url", "https://example.com/p"}}, sig_missing},
      {{{"version", "0.2.0"},
        {"platforms", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}}},
       url_missing},
      {{{"version", "0.2.0"}, {"platforms", {{current_platform_key(), {{"signature", "s"}}}}}},
       url_missing},
      {{{"version", "0.2.0"}, {"platforms", {{current_platform_key(), {{"url", "u"}}}}}},
       sig_missing},
  };
  for (const auto& c : cases) {
    manifest_ = [&] { return c.manifest.dump(); };
    auto offer = check_for_update(config_);
    ASSERT_FALSE(offer) << c.manifest.dump();
    EXPECT_EQ(offer.error(), c.error);
  }
}

TEST_F(Updates, CheckReportsUnreadableManifests) {
  for (const char* body :
       {"", "<html>", "[]", R"({"version": "soon", "url": "u", "signature": "s"})"}) {
    manifest_ = [&] { return std::string(body); };
    EXPECT_FALSE(check_for_update(config_)) << body;
  }
  // A path the server does not serve produces a fetch error.
  config_.endpoint = origin() + "/missing.json";
  auto offer = check_for_update(config_);
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("Failed to fetch the update manifest"), std::string::npos)
      << offer.error();
}

TEST_F(Updates, OnlyHttpsOutsideTheLoopbackTestSetting) {
  // Without the loopback allowance, the plain HTTP endpoint is refused.
  config_.allow_loopback_http = false;
  auto offer = check_for_update(config_);
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("only fetched over HTTPS"), std::string::npos) << offer.error();

  config_.allow_loopback_http = true;
  // The allowance covers only loopback, so plain HTTP to another host is still refused.
  config_.endpoint = "http://example.com/desktop/stable/latest.json";
  EXPECT_FALSE(check_for_update(config_));
  expect_untouched();
}

TEST_F(Updates, InstallsAVerifiedPackageWithProgress) {
  // Runs once with a length-bearing reply and once with a chunked one; the program is rewritten
  // first because the first pass replaces it.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    write_text(program_, kOldProgram);
    manifest_ = [&] {
      return manifest("0.2.0", origin() + (chunked ? "/chunked/norvane" : "/norvane"),
                      to_base64(signature_));
    };
    std::vector<nlohmann::json> events;
    auto done =
        download_and_install(config_, [&](const nlohmann::json& e) { events.push_back(e); });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_text(program_), package_);
    EXPECT_EQ(testing::mode_of(program_), 0755u);

    // Expects Started, then one or more Progress events, then Finished; the chunked reply has no
    // length, so contentLength is null.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    if (chunked) {
      EXPECT_TRUE(events.front()["data"]["contentLength"].is_null());
    } else {
      EXPECT_EQ(events.front()["data"]["contentLength"], package_.size());
    }
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));
    std::size_t total = 0;
    // The Progress chunk lengths must add up to the whole package.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, package_.size());
    // No temporary file is left beside the installed program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_.parent_path()), {}), 1);
  }
}

TEST_F(Updates, AcceptsLegacySignaturesAndKeyForms) {
  // A signature made with -l must be accepted as well.
  signature_ = good_key_->sign(tmp_ / "package", /*legacy=*/true);
  ASSERT_NE(read_text(tmp_ / "package.minisig").find("\nRW"), std::string::npos)
      << "not a legacy signature";
  // The bare key line is accepted as well as the Base64 of the key file.
  config_.public_key = good_key_->public_text.substr(good_key_->public_text.find('\n') + 1);
  auto done = download_and_install(config_, {});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_text(program_), package_);
}

TEST_F(Updates, RefusesWhatDoesNotVerify) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  // Each case starts from the good signature, config and manifest, changes one thing and expects
  // exactly this error. A null error stands for the unwritable-location message for the changed
  // path.
  const std::vector<Case> cases = {
      {"flipped byte",
       [&] {
         served_package_ = package_;
         // Flipping the lowest bit of the middle byte makes the served bytes differ from what was
         // signed.
         served_package_[served_package_.size() / 2] ^= 0x01;
       },
       "The update signature is not valid: the signature does not match the file"},
      {"wrong key", [&] { config_.public_key = to_base64(other_key_->public_text); },
       "The update signature is not valid: the signature was made with another key"},
      {"edited trusted comment",
       [&] {
         // Inserting a character right after the trusted comment label alters the signed comment.
         const auto at =
             signature_.find("\ntrusted comment: ") + std::strlen("\ntrusted comment: ");
         signature_.insert(at, "x");
       },
       "The update signature is not valid: the trusted comment does not verify"},
      {"truncated signature file",
       [&] { signature_ = signature_.substr(0, signature_.find("\ntrusted comment:") + 5); },
       "The update signature is not valid: malformed signature"},
      {"signature of another file",
       [&] {
         write_text(tmp_ / "other", "something else");
         signature_ = good_key_->sign(tmp_ / "other");
       },
       "The update signature is not valid: the signature does not match the file"},
      {"same version",
       [&] {
         manifest_ = [&] {
           return manifest("0.1.7", origin() + "/norvane", to_base64(signature_));
         };
       },
       "No update available"},
      {"older version",
       [&] {
         manifest_ = [&] {
           return manifest("0.1.0", origin() + "/norvane", to_base64(signature_));
         };
       },
       "No update available"},
      {"oversize download", [&] { config_.max_package_bytes = package_.size() - 1; },
       "Failed to download the update: the package is larger than the allowed size"},
      {"oversize chunked download",
       [&] {
         // The limit is one byte below the package size; with the chunked route, the limit must
         // hold without a length header too.
         config_.max_package_bytes = package_.size() - 1;
         manifest_ = [&] {
           return manifest("0.2.0", origin() + "/chunked/norvane", to_base64(signature_));
         };
       },
       "Failed to download the update: the package is larger than the allowed size"},
      // An old release, correctly signed, offered again under a newer number.
      {"old package replayed as a newer version",
       [&] { signature_ = good_key_->sign(tmp_ / "package", false, "file:norvane version:0.1.5"); },
       "The update signature is not valid: the package is not signed as version 0.2.0"},
      {"signature without a version",
       [&] { signature_ = good_key_->sign(tmp_ / "package", false, "timestamp:1\tfile:norvane"); },
       "The update signature is not valid: the package is not signed as version 0.2.0"},
      {"signed under another file name",
       [&] {
         signature_ = good_key_->sign(tmp_ / "package", false, "file:norvane-0.1.5 version:0.2.0");
       },
       "The update signature is not valid: the package is not signed as the file norvane"},
      {"version named twice",
       [&] {
         // A version named twice is refused instead of either value being used.
         signature_ =
             good_key_->sign(tmp_ / "package", false, "file:norvane version:0.2.0 version:0.1.5");
       },
       "The update signature is not valid: the signed comment names version: twice"},
      {"no public key in this build", [&] { config_.public_key = ""; },
       "The update public key of this build is not valid"},
      {"install folder missing", [&] { config_.install_path = tmp_ / "gone" / "norvane"; },
       nullptr},
  };
  // Saved so that each case can restore the starting state before changing it.
  const std::string good_signature = signature_;
  const UpdaterConfig good_config = config_;
  const auto good_manifest = manifest_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signature_ = good_signature;
    config_ = good_config;
    manifest_ = good_manifest;
    served_package_.clear();
    c.arrange();
    auto done = download_and_install(config_, {});
    ASSERT_FALSE(done);
    if (c.error) {
      EXPECT_EQ(done.error(), c.error);
    } else {
      EXPECT_EQ(done.error(),
                "Cannot install the update: " + config_.install_path.string() + " is not writable");
    }
    // Every refusal must leave the old program and its folder untouched.
    expect_untouched();
  }
}

TEST_F(Updates, RefusesAnInstallLocationItCannotWrite) {
  const std::string expected =
      "Cannot install the update: " + program_.string() + " is not writable";
  // The temp folder is opened so an ordinary user can reach the install folder, and the install
  // folder itself is made read-only.
  std::filesystem::permissions(tmp_.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(program_.parent_path(), std::filesystem::perms(0555));
  if (::geteuid() != 0) {
    auto done = download_and_install(config_, {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), expected);
  } else {
    // Permissions do not bind the superuser: try as an ordinary user.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child drops its group and user ids first and exits 2 if it cannot; it exits 0 only when
    // the expected error came back.
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      auto done = download_and_install(config_, {});
      ::_exit(!done && done.error() == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Write access is restored so the folder can be checked and then removed.
  std::filesystem::permissions(program_.parent_path(), std::filesystem::perms(0755));
  expect_untouched();
}

}  // namespace
}  // namespace norvane::host::services
