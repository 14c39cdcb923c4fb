// A recording cut short in the real host: the page records on a private sound
// server, a note and a marker are typed, the host is killed with SIGKILL, and
// the next start brings the recording back into the page's list with its note
// and marker, ready to play.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/media_file/testing/decoded_file.h"
#include "src/tests/e2e/sound_host_test.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media_file::testing;
using nlohmann::json;
using namespace std::chrono_literals;

class DesktopRecovery : public SoundHostTest {
 protected:
  DesktopRecovery() : SoundHostTest("recovery-e2e") {}
  void TearDown() override {
    host_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    SoundHostTest::TearDown();
  }

  fs::path root_;
};

// The first page has started (its layout is mounted) before the test opens
// another one: leaving a page in the middle of its module loads is no
// user's way to reach the recorder.
const HostStart kPageStarted{
    .ready = std::string(kBridgeReady) +
             " && document.documentElement.classList.contains('platform-desktop')"};

TEST_F(DesktopRecovery, KilledRecordingComesBackWithItsNoteAndMarker) {
  auto first = HostInstance::start("recovery-e2e", {}, kPageStarted);
  ASSERT_TRUE(first.has_value()) << first.error();
  host_ = std::move(*first);
  const fs::path recordings = host_->data_dir() / "recordings";

  ASSERT_DONE(host_->open("/audio-recorder"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.view === 'list'"));
  // The recording starts between the click and the moment the driver sees it
  // running, which can be a second apart on a loaded machine.
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_DONE(host_->click_button("Enregistrer"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.status === 'recording'", 30s));
  const auto started = std::chrono::steady_clock::now();

  ASSERT_DONE(host_->click_button("Flag"));
  ASSERT_DONE(host_->click_button("Note"));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('textarea, input[aria-label=\"Écrire une "
                      "note...\"]')"));
  eval(
      "const field = document.querySelector('[aria-label=\"Écrire une note...\"]');"
      "field.value = 'Budget validé <b>oui</b>';"
      "field.dispatchEvent(new Event('input', { bubbles: true }));"
      "return true;");
  ASSERT_DONE(host_->click_button("Ajouter"));

  // The note and the marker reach the disk beside the recording.
  fs::path notes_file;
  const auto notes_deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < notes_deadline) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(recordings, error)) {
      if (entry.path().string().ends_with(".notes.json")) notes_file = entry.path();
    }
    if (!notes_file.empty() && read_bytes(notes_file).find("Budget") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(notes_file.empty()) << "no notes file beside the recording";
  ASSERT_NE(read_bytes(notes_file).find("Budget"), std::string::npos);

  // Recording for about 5 s in all, then the process dies at once.
  std::this_thread::sleep_until(started + 5s);
  const pid_t program = host_->program_pid();
  ASSERT_GT(program, 0);
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  const double ran_at_least = std::chrono::duration<double>(killed - started).count();
  const double ran_at_most = std::chrono::duration<double>(killed - clicked).count();
  ASSERT_TRUE(HostInstance::wait_ended(program, 10s));
  root_ = host_->keep_root();
  host_.reset();

  auto second = HostInstance::start("recovery-e2e", root_, kPageStarted);
  ASSERT_TRUE(second.has_value()) << second.error();
  host_ = std::move(*second);
  ASSERT_DONE(host_->open("/audio-recorder"));
  ASSERT_TRUE(
      host_->wait_for("[...document.querySelectorAll('[data-testid=recording-row]')].some((row) =>"
                      " row.textContent.includes('Enregistrement récupéré du') &&"
                      " row.querySelector('[data-testid=recording-recovered]'))",
                      30s));
  const json row = eval(
      "const row = document.querySelector('[data-testid=recording-row]');"
      "return row.textContent.replace(/\\s+/g, ' ').trim();");
  EXPECT_NE(row.get<std::string>().find("1 repère"), std::string::npos) << row;
  EXPECT_NE(row.get<std::string>().find("1 note"), std::string::npos) << row;

  // The index holds it once, with its note and marker; the file is whole.
  const json index =
      json::parse(read_bytes(host_->data_dir() / "recordings" / "recordings.json"), nullptr, false);
  ASSERT_TRUE(index.is_array() && index.size() == 1) << index;
  EXPECT_EQ(index[0]["notes"][0]["text"], "Budget validé <b>oui</b>");
  EXPECT_EQ(index[0]["flags"][0]["label"], "Repère 1");
  const std::string path = index[0]["filePath"].get<std::string>();
  auto decoded = media::decode_file(path);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_FALSE(decoded->moov_has_mvex) << "still the fragmented file";
  const double seconds = static_cast<double>(decoded->frames()) / decoded->sample_rate;
  // Up to the last fragment (half a second) and the encoder's delay are lost.
  EXPECT_GT(seconds, ran_at_least - 1.0);
  EXPECT_LT(seconds, ran_at_most + 0.1);
  EXPECT_NEAR(index[0]["duration"].get<double>(), seconds, 0.1);

  // Offered for transcription like any other, then opened: it plays and
  // loses its mark.
  const json transcribe = eval(
      "const b = [...document.querySelectorAll('[data-testid=recording-row] button')]"
      "  .find((x) => x.textContent.trim() === 'Transcrire');"
      "return !!b && !b.disabled;");
  EXPECT_EQ(transcribe, true);
  eval("document.querySelector('[data-testid=recording-row] button').click(); return true;");
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.view === 'player'", 30s));
  ASSERT_TRUE(
      host_->wait_for("!document.querySelector('[data-testid=player-overlay]') &&"
                      " !document.querySelector('button[aria-label=Lecture]').disabled",
                      30s));
  ASSERT_DONE(host_->click_button("Lecture"));
  EXPECT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=current-time]').textContent.trim() !== '00:00.0'",
      30s));
  const auto mark_deadline = std::chrono::steady_clock::now() + 10s;
  json after;
  do {
    std::this_thread::sleep_for(100ms);
    after = json::parse(read_bytes(host_->data_dir() / "recordings" / "recordings.json"), nullptr,
                        false);
  } while (after.is_array() && !after.empty() && after[0].contains("recovered") &&
           std::chrono::steady_clock::now() < mark_deadline);
  ASSERT_TRUE(after.is_array() && after.size() == 1) << after;
  EXPECT_FALSE(after[0].contains("recovered")) << after;
}

}  // namespace
}  // namespace norvane::host::e2e
