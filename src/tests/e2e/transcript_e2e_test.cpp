// The transcript page in the real host window, driven through WebKitWebDriver
// against the service stand-in: the player streams the transcript's audio
// (its clock moves), a click on the time line seeks, a sentence edit reaches
// the service, and an export lands in the download folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTranscript = "demo-reunion-equipe";

class TranscriptInHost : public StandinHostSuite<TranscriptInHost> {
 public:
  static constexpr const char* kHostName = "transcript-e2e";
  // The web view plays through a sound server of this suite alone.
  static constexpr const char* kPrivateSound = "player-e2e";

 protected:
  double audio_time() {
    const json t =
        page("const a = document.querySelector('audio'); return a ? a.currentTime : -1;");
    return t.is_number() ? t.get<double>() : -1;
  }

  json stored() { return standin_->control("GET", std::string("/transcriptions/") + kTranscript); }
};

TEST_F(TranscriptInHost, PlaysSeeksSavesAnEditAndExports) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  ASSERT_DONE(signed_in_at(std::string("/t/") + kTranscript));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[data-testid=audio-player] audio') &&"
                      " !!document.querySelector('[data-sentence-id=\"2-0\"]')"))
      << "the transcript page never showed its player and body";

  // The player streams the service's audio itself (no prefetch in the host).
  const json source = page("return document.querySelector('audio').src;");
  ASSERT_TRUE(source.is_string() && source.get<std::string>().starts_with("http://localhost:"))
      << source;
  ASSERT_DONE(host_->click_button("Play/Pause"));
  ASSERT_TRUE(eventually([&] { return audio_time() > 1.0; }, 30))
      << "the audio clock did not move: " << audio_time()
      << " error: " << page("const e = document.querySelector('audio').error; return e && e.code;");
  ASSERT_TRUE(eventually(
      [&] {
        return page("return document.querySelector('[data-testid=player-time]').textContent") !=
               "0:00";
      },
      10));
  ASSERT_DONE(host_->click_button("Play/Pause"));
  ASSERT_TRUE(host_->wait_for("document.querySelector('audio').paused"));

  // A press in the middle of the time line seeks to the middle of the audio (330 s).
  page(
      "const bar = document.querySelector('[data-testid=audio-timeline]');"
      "const r = bar.getBoundingClientRect();"
      "const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, pointerId: 1,"
      "  bubbles: true, isPrimary: true };"
      "bar.dispatchEvent(new PointerEvent('pointerdown', at));"
      "bar.dispatchEvent(new PointerEvent('pointerup', at));");
  ASSERT_TRUE(eventually([&] { return audio_time() > 155 && audio_time() < 175; }, 10))
      << audio_time();

  // A sentence edit reaches the service.
  page("document.querySelector('[data-sentence-id=\"2-0\"]').click();");
  ASSERT_TRUE(eventually([&] { return host_->click_button("Éditer la phrase").has_value(); }, 10));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('#edit-sentence')"));
  page(
      "const field = document.querySelector('#edit-sentence');"
      "field.value = 'Modifié dans le bureau. Deuxième phrase ?';"
      "field.dispatchEvent(new Event('input', { bubbles: true }));");
  ASSERT_DONE(host_->click_button("Valider"));
  ASSERT_TRUE(eventually(
      [&] {
        const json doc = stored();
        return doc.is_object() &&
               doc["content"]["segments"][1]["sentences"][0]["text"] == "Modifié dans le bureau." &&
               doc["content"]["segments"][1]["sentences"][1]["text"] == "Deuxième phrase ?";
      },
      20))
      << "the stand-in never stored the edit";

  // The text export is saved in the download folder under the service's name.
  ASSERT_DONE(host_->click_button("Exporter"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('input[value=txt]')"));
  page("document.querySelector('input[value=txt]').click();");
  ASSERT_DONE(host_->click_button("Télécharger"));
  const fs::path expected = host_->downloads_dir() / "Réunion d'équipe du lundi.txt";
  ASSERT_TRUE(eventually(
      [&] { return read_bytes(expected).find("Modifié dans le bureau.") != std::string::npos; },
      30))
      << "no export in " << host_->downloads_dir();
  EXPECT_EQ(read_bytes(expected).rfind("Réunion d'équipe du lundi\n", 0), 0u);
}

}  // namespace
}  // namespace norvane::host::e2e
