// Subtitles in the real host window, driven through WebKitWebDriver against
// the service stand-in: a speaker renamed everywhere, then the WebVTT file
// written by the page lands in the download folder with the new name.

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

class SubtitlesInHost : public StandinHostSuite<SubtitlesInHost> {
 public:
  static constexpr const char* kHostName = "subtitles-e2e";
};

TEST_F(SubtitlesInHost, ExportsWebVttWithARenamedSpeaker) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  ASSERT_DONE(signed_in_at(std::string("/t/") + kTranscript));
  const std::string chip = "document.querySelector('[data-segment-id=\"1\"] .speaker-chip')";
  ASSERT_TRUE(host_->wait_for("!!" + chip)) << "the transcript body never showed";

  // Sets the chip's value, then fires a bubbling input event so the page sees the change and a
  // blur to commit it; the rename dialog awaited next only appears after that commit.
  page("const chip = " + chip +
       ";"
       "chip.focus(); chip.value = 'Zoé Lambert';"
       "chip.dispatchEvent(new Event('input', { bubbles: true }));"
       "chip.dispatchEvent(new FocusEvent('blur'));");
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=rename-dialog]')"));
  // Picks the dialog button whose label contains 'Partout', which renames the speaker everywhere
  // rather than in one segment.
  page(
      "[...document.querySelectorAll('[data-testid=rename-dialog] button')]"
      ".find((b) => b.textContent.includes('Partout')).click();");
  ASSERT_TRUE(eventually(
      [&] {
        // Polls the stored document until speaker key "0" carries the new name, so the export
        // below is built from the renamed data.
        const json doc = standin_->control("GET", std::string("/transcriptions/") + kTranscript);
        return doc.is_object() &&
               doc["content"]["metadatas"]["speaker_names"]["0"] == "Zoé Lambert";
      },
      20))
      << "the rename never reached the stand-in";

  ASSERT_DONE(host_->click_button("Exporter"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('input[value=vtt]')"));
  page("document.querySelector('input[value=vtt]').click();");
  ASSERT_DONE(host_->click_button("Télécharger"));
  const fs::path expected = host_->downloads_dir() / "Réunion d'équipe du lundi.vtt";
  // The download is written asynchronously, so this polls for the WebVTT header and its blank
  // line.
  ASSERT_TRUE(eventually([&] { return read_bytes(expected).starts_with("WEBVTT\n\n"); }, 30))
      << "no subtitles in " << host_->downloads_dir();
  // The WebVTT voice tag shows the renamed speaker reached the cue text.
  EXPECT_NE(read_bytes(expected).find("<v Zoé Lambert>"), std::string::npos);
}

}  // namespace
}  // namespace norvane::host::e2e
