// Closing the real host window while a recording runs: the close request goes
// to the page, which asks; declined, the recording goes on; confirmed, it is
// saved and the program ends, and the next start lists it. With nothing
// running the window closes at once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/media_file/testing/decoded_file.h"
#include "src/tests/e2e/sound_host_test.h"
#include "src/tests/e2e/window_close_request.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media_file::testing;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kQuestion = "document.querySelector('[data-testid=leave-confirm]')";

class WindowClose : public SoundHostTest {
 protected:
  WindowClose() : SoundHostTest("close-e2e") {}

  void SetUp() override {
    SoundHostTest::SetUp();
    if (ready()) start_host("close-e2e");
  }

  // The recorder's list, ready to record.
  void open_recorder() {
    ASSERT_DONE(host_->open("/audio-recorder"));
    ASSERT_TRUE(host_->wait_for(kRecorder +
                                ".dataset.view === 'list' && [...document.querySelectorAll("
                                "'button')].some((b) => b.textContent.trim() === 'Enregistrer' "
                                "&& !b.disabled)"));
  }
};

TEST_F(WindowClose, DuringARecordingThePageAsksThenTheRecordingIsKept) {
  open_recorder();
  ASSERT_DONE(host_->click_button("Enregistrer"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.status === 'recording'", 30s));
  const pid_t program = host_->program_pid();
  ASSERT_GT(program, 0);

  // Asked, and declined: the window stays and the recording goes on.
  ASSERT_DONE(request_window_close(program));
  ASSERT_TRUE(host_->wait_for(kQuestion + " !== null", 10s)) << "the page did not ask";
  EXPECT_EQ(eval("return " + kQuestion + ".querySelector('h2').textContent.trim();"),
            "Fermer Norvane ?");
  ASSERT_DONE(host_->click_button("Continuer"));
  ASSERT_TRUE(host_->wait_for(kQuestion + " === null", 10s));
  EXPECT_FALSE(HostInstance::wait_ended(program, 1s)) << "the window closed without asking";
  EXPECT_EQ(eval("return " + kRecorder + ".dataset.status;"), "recording");
  ASSERT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=clock]').textContent.trim() >= '00:02.0'", 30s));

  // Asked again, confirmed: saved, then the program ends by itself.
  ASSERT_DONE(request_window_close(program));
  ASSERT_TRUE(host_->wait_for(kQuestion + " !== null", 10s));
  ASSERT_DONE(host_->click_button("Arrêter et fermer"));
  ASSERT_TRUE(HostInstance::wait_ended(program, 30s)) << "the program did not end";

  // The next start lists the finished recording.
  fs::path root = host_->keep_root();
  host_.reset();
  auto again = HostInstance::start("close-e2e", root);
  ASSERT_TRUE(again.has_value()) << again.error();
  host_ = std::move(*again);
  open_recorder();
  EXPECT_TRUE(host_->wait_for("document.body.textContent.includes('Enregistrement 1')", 10s));
  const json index =
      json::parse(read_bytes(host_->data_dir() / "recordings" / "recordings.json"), nullptr, false);
  ASSERT_TRUE(index.is_array() && index.size() == 1) << index;
  EXPECT_GT(index[0]["duration"].get<double>(), 1.5) << index;
  const auto decoded = media::decode_file(index[0]["filePath"].get<std::string>());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_NEAR(static_cast<double>(decoded->frames()) / 48000.0, index[0]["duration"].get<double>(),
              0.3);
}

TEST_F(WindowClose, WithNothingRunningTheWindowClosesAtOnce) {
  open_recorder();
  const pid_t program = host_->program_pid();
  ASSERT_GT(program, 0);
  ASSERT_DONE(request_window_close(program));
  EXPECT_TRUE(HostInstance::wait_ended(program, 15s)) << "the program did not end";
}

}  // namespace
}  // namespace norvane::host::e2e
