// A local recording made in the real host window: the page drives the host
// recorder on a private sound server while the test plays a tone into its
// sink, and the saved file, the index, the player, the download and the
// deletion are checked from outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/testing/decoded_file.h"
#include "src/tests/e2e/sound_host_test.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
namespace sound = platform::audio::testing;
namespace media = platform::media_file::testing;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr double kToneFrequency = 1000.0;  // played into the sink: the system audio
constexpr double kMicFrequency = 440.0;    // the sandbox's microphone

json read_index(const fs::path& data_dir) {
  return json::parse(read_bytes(data_dir / "recordings" / "recordings.json"), nullptr, false);
}

class DesktopRecording : public SoundHostTest {
 protected:
  DesktopRecording() : SoundHostTest("rec-e2e") {}

  void SetUp() override {
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
    }
    SoundHostTest::SetUp();
    if (!ready()) return;
    keep_live("norvane_null.monitor");
    if (ready()) start_host("recording-e2e");
  }

  void TearDown() override {
    SoundHostTest::TearDown();  // ends the monitor's reader too
    if (live_reader_ != nullptr) {
      if (live_drain_.joinable()) live_drain_.join();
      pclose(live_reader_);
    }
  }

  // A null sink nobody reads at low latency renders seconds ahead into its
  // monitor; the system audio capture would then hear the tone late. A reader
  // held at 10 ms keeps it live, as a real output device does.
  void keep_live(const std::string& monitor) {
    live_reader_ = popen(("exec parec --raw --latency-msec=10 --format=float32le --rate=48000 "
                          "--channels=1 -d " +
                          monitor + " 2>/dev/null")
                             .c_str(),
                         "r");
    ASSERT_NE(live_reader_, nullptr);
    char first[1920];
    ASSERT_EQ(std::fread(first, 1, sizeof first, live_reader_), sizeof first) << monitor;
    live_drain_ = std::thread([reader = live_reader_] {
      char block[4096];
      while (std::fread(block, 1, sizeof block, reader) > 0) {
      }
    });
  }

  FILE* live_reader_ = nullptr;
  std::thread live_drain_;
};

TEST_F(DesktopRecording, SystemAudioRecordingIsSavedPlayedDownloadedAndDeleted) {
  ASSERT_DONE(host_->open("/audio-recorder"));
  // The host answered "can_record" and the list is shown.
  ASSERT_TRUE(
      host_->wait_for(kRecorder +
                      ".dataset.view === 'list' && [...document.querySelectorAll('button')]"
                      ".some((b) => b.textContent.trim() === 'Enregistrer' && !b.disabled)"));

  // The system audio box, ticked.
  const json box = eval(
      "const label = [...document.querySelectorAll('label')].find((l) =>"
      "  l.textContent.trim() === \"Capturer l'audio système (Zoom, Meet, etc.)\");"
      "if (!label) return null;"
      "const input = label.querySelector('input[type=checkbox]');"
      "if (!input.checked) input.click();"
      "return input.checked;");
  ASSERT_EQ(box, true) << "the system audio box is missing";

  // Longer than the recording, so the whole of it hears the tone.
  sound::TonePlayer tone("norvane_null", kToneFrequency, 0.4, 8.0);
  std::this_thread::sleep_for(300ms);

  // When the page clicked, saw the status change and stopped (ms).
  eval(
      "const r = document.querySelector('[data-testid=audio-recorder]');"
      "window.__log = [[performance.now() | 0, 'click']];"
      "new MutationObserver(() => window.__log.push([performance.now() | 0, r.dataset.status,"
      "  r.dataset.view])).observe(r, { attributes: true });"
      "return true;");
  ASSERT_DONE(host_->click_button("Enregistrer"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.status === 'recording'", 30s));
  // Stopped by the page itself once its clock shows 3 s: a driver round trip
  // can take a second on a loaded machine.
  const auto stop_at_three = host_->run_async(R"(
    const clock = document.querySelector('[data-testid=clock]');
    const wait = () => {
      if (clock.textContent.trim() < '00:03.0') return setTimeout(wait, 10);
      const stop = document.querySelector('button[aria-label=stop]');
      window.__log.push([performance.now() | 0, 'stop', clock.textContent]);
      stop.click();
      done(clock.textContent.trim());
    };
    wait();
  )");
  ASSERT_TRUE(stop_at_three) << stop_at_three.error();

  // Saved: the player opens on it and loads its audio.
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.view === 'player'", 30s));
  ASSERT_TRUE(host_->wait_for("document.body.textContent.includes('Sauvegardé !')", 10s));
  ASSERT_TRUE(
      host_->wait_for("!document.querySelector('[data-testid=player-overlay]') &&"
                      "!!document.querySelector('[data-testid=waveform]').firstElementChild",
                      30s))
      << eval(
             "const o = document.querySelector('[data-testid=player-overlay]');"
             "return o ? o.textContent.trim() : null;");
  const json shown = eval(
      "return [document.querySelector('[data-testid=duration]').textContent.trim(),"
      " !document.querySelector('button[aria-label=Lecture]').disabled];");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], true) << "the play button stays disabled";

  // And plays: the clock moves.
  ASSERT_DONE(host_->click_button("Lecture"));
  EXPECT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=current-time]').textContent.trim() !== '00:00.0'",
      30s));

  const json log = eval("return window.__log;");
  // The index holds the entry the page saved.
  const json index = read_index(host_->data_dir());
  ASSERT_TRUE(index.is_array() && index.size() == 1) << index;
  const json& entry = index[0];
  EXPECT_EQ(entry["name"], "Enregistrement 1");
  EXPECT_EQ(entry["mimeType"], "audio/mp4");
  const double duration = entry["duration"].get<double>();
  // About the 3 s the page's clock showed at the stop. The host counts from
  // the start of its command, which a loaded machine can make slow to
  // answer: never more than from the click to the stop, though.
  double click_to_stop = 0;
  for (const json& step : log) {
    if (step[1] == "stop") click_to_stop = (step[0].get<double>() - log[0][0].get<double>()) / 1000;
  }
  EXPECT_GT(duration, 2.8) << log;
  EXPECT_LT(duration, click_to_stop + 1.0) << log;
  // The player shows the file's own length (its clock: mm:ss.t, floored).
  const std::string clock = shown[0].get<std::string>();
  ASSERT_EQ(clock.size(), 7u) << clock;
  const double clock_seconds = std::stod(clock.substr(0, 2)) * 60 + std::stod(clock.substr(3));
  EXPECT_NEAR(clock_seconds, duration, 0.2) << clock;

  const fs::path file = entry["filePath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), host_->data_dir() / "recordings");
  EXPECT_EQ(file.extension(), ".m4a");
  ASSERT_TRUE(fs::exists(file));
  const auto decoded = media::decode_file(file.string());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->codec, "aac");
  EXPECT_NEAR(static_cast<double>(decoded->frames()) / 48000.0, duration, 0.15);
  // Both the tone played into the sink and the microphone are in (nearly)
  // every 100 ms of the file.
  const auto left = decoded->channel(0);
  const auto played = media::tone_windows(left, 48000, kToneFrequency, 4800);
  const auto heard = media::tone_windows(left, 48000, kMicFrequency, 4800);
  EXPECT_GE(played.with_tone * 10, played.windows * 8)
      << played.with_tone << " of " << played.windows;
  EXPECT_GE(heard.with_tone * 10, heard.windows * 8) << heard.with_tone << " of " << heard.windows;

  // "Télécharger" from the actions menu saves the same bytes under the
  // recording's name; a second download keeps the first.
  const std::string original = read_bytes(file);
  const auto downloads = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host_->downloads_dir())) {
      if (read_bytes(e.path()) == original) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  for (std::size_t count = 1; count <= 2; ++count) {
    ASSERT_DONE(host_->click_button("Ouvrir le menu d'actions"));
    ASSERT_TRUE(
        host_->wait_for("[...document.querySelectorAll('button')].some((b) =>"
                        " b.textContent.trim() === 'Télécharger')"));
    ASSERT_DONE(host_->click_button("Télécharger"));
    for (int i = 0; i < 300 && downloads().size() < count; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(downloads().size(), count) << "download " << count;
  }
  EXPECT_TRUE(host_->wait_for("document.body.textContent.includes('Téléchargement lancé')", 10s));
  EXPECT_EQ(downloads(),
            (std::vector<std::string>{"Enregistrement 1 (1).m4a", "Enregistrement 1.m4a"}));

  // Delete, confirmed: the file and the entry are gone, the list is back.
  eval(
      "window.__confirmed = []; window.confirm = (m) => { window.__confirmed.push(m); return true; "
      "};"
      "return true;");
  ASSERT_DONE(host_->click_button("Ouvrir le menu d'actions"));
  ASSERT_TRUE(
      host_->wait_for("[...document.querySelectorAll('button')].some((b) =>"
                      " b.textContent.trim() === 'Supprimer')"));
  ASSERT_DONE(host_->click_button("Supprimer"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.view === 'list'", 10s));
  EXPECT_EQ(eval("return window.__confirmed;"), json::array({"Supprimer ?"}));
  for (int i = 0; i < 100 && fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_index(host_->data_dir()), json::array());
  EXPECT_TRUE(
      host_->wait_for("document.body.textContent.includes('Aucun enregistrement trouvé.')"));
}

// While the microphone sends nothing the page says so and keeps recording;
// when it comes back the notice goes, and the file holds the voice on both
// sides of the quiet stretch.
TEST_F(DesktopRecording, SilentMicrophoneIsToldWhileTheRecordingGoesOn) {
  ASSERT_DONE(host_->open("/audio-recorder"));
  ASSERT_TRUE(
      host_->wait_for(kRecorder +
                      ".dataset.view === 'list' && [...document.querySelectorAll('button')]"
                      ".some((b) => b.textContent.trim() === 'Enregistrer' && !b.disabled)"));
  ASSERT_DONE(host_->click_button("Enregistrer"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.status === 'recording'", 30s));
  const std::string notice = "document.querySelector('[data-testid=microphone-silent]')";
  const std::string status =
      "document.querySelector('[data-testid=capture-status]').textContent.trim()";
  // Some voice first.
  ASSERT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=clock]').textContent.trim() >= '00:01.0'", 30s));

  // The microphone's feed is a sink's monitor: suspending the sink silences
  // it as a device that stops sending does.
  ASSERT_EQ(sound::pactl("suspend-sink norvane_sine_feed 1"), 0);
  ASSERT_TRUE(host_->wait_for("!!" + notice, 30s)) << eval("return " + status + ";");
  EXPECT_EQ(eval("return [" + notice + ".textContent.trim().replace(/\\s+/g, ' '), " + status +
                 ", " + kRecorder + ".dataset.status];"),
            json::array({"Le micro ne transmet plus de son : ce passage sera silencieux. Le son "
                         "reprendra dans l’enregistrement dès que le micro sera de retour.",
                         "Enregistrement en cours, sans le son du micro", "recording"}));
  std::this_thread::sleep_for(1s);

  ASSERT_EQ(sound::pactl("suspend-sink norvane_sine_feed 0"), 0);
  ASSERT_TRUE(host_->wait_for("!" + notice, 30s));
  EXPECT_EQ(eval("return " + status + ";"), "Enregistrement en cours");
  // Voice again for a moment, then stop.
  std::this_thread::sleep_for(1500ms);
  ASSERT_DONE(host_->driver().execute(
      "document.querySelector('button[aria-label=stop]').click(); return true;"));
  ASSERT_TRUE(host_->wait_for(kRecorder + ".dataset.view === 'player'", 30s));
  ASSERT_TRUE(host_->wait_for("document.body.textContent.includes('Sauvegardé !')", 10s));

  const json index = read_index(host_->data_dir());
  ASSERT_TRUE(index.is_array() && index.size() == 1) << index;
  const auto decoded = media::decode_file(index[0]["filePath"].get<std::string>());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto left = decoded->channel(0);
  ASSERT_GT(left.size(), 48000u * 3);
  const auto heard_in = [&](std::size_t from, std::size_t to) {
    return media::tone_windows(std::vector<float>(left.begin() + from, left.begin() + to), 48000,
                               kMicFrequency, 4800);
  };
  // Voice at the start and at the end, and a quiet stretch of at least the
  // second the notice was up.
  const auto first = heard_in(9600, 48000);
  const auto last = heard_in(left.size() - 48000, left.size() - 9600);
  const auto all = heard_in(0, left.size());
  EXPECT_GE(first.with_tone * 10, first.windows * 8) << first.with_tone << " of " << first.windows;
  EXPECT_GE(last.with_tone * 10, last.windows * 8) << last.with_tone << " of " << last.windows;
  EXPECT_GE(all.windows - all.with_tone, 10u) << all.with_tone << " of " << all.windows;
  EXPECT_NEAR(static_cast<double>(decoded->frames()) / 48000.0, index[0]["duration"].get<double>(),
              0.15);
}

}  // namespace
}  // namespace norvane::host::e2e
