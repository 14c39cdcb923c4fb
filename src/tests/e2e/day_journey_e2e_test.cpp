// A whole working day in the real host window, as a user walks it: opened by
// a link handed to a second launch, signed in, a meeting recorded from the
// microphone and the system audio with a note and a marker, sent to
// transcription, the transcript edited, questioned, tagged, filed, exported
// and shared, its public page read in a signed-out Chromium, signed out.
// On a failure the window, the page's log lines and the step reached are
// saved beside the test results (see failure_evidence_dir).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/testing/sound_sandbox.h"
#include "platform/media_file/testing/decoded_file.h"
#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
namespace sound = platform::audio::testing;
namespace media = platform::media_file::testing;
using nlohmann::json;
using namespace std::chrono_literals;

// Generated by a module-sine loaded into the norvane_null sink, then looked for in the left
// channel of the recorded file.
constexpr double kSystemTone = 1000.0;  // played into the sink
// A different frequency from the system tone, so tone_windows can tell the two sources apart in
// the same channel.
constexpr double kMicTone = 440.0;      // the sandbox's microphone
constexpr const char* kSpeaker = "Zoé Lambert";
constexpr const char* kCorrected = "Le budget du trimestre est validé.";
constexpr const char* kTag = "Journée";

class DayJourney : public StandinHostSuite<DayJourney> {
 public:
  static constexpr const char* kHostName = "journey-e2e";
  static constexpr const char* kPrivateSound = "journey-e2e";
  static constexpr bool kKeepLog = true;
  // The public web site serves the same front end as the window: the
  // host's own asset server stands in for it, so the shared link opens.
  static json extra_page_settings() {
    return {{"websiteBaseUrl", "http://localhost:" + std::to_string(asset_port_)}};
  }

 protected:
  // Evidence is saved only when a check has failed and a host is still running. step_ names the
  // stage reached, so the report points at the failing part of the journey.
  void TearDown() override {
    if (HasFailure() && host_) {
      const fs::path dir = failure_evidence_dir();
      host_->save_evidence(dir);
      std::cerr << "Failed during \"" << step_ << "\"; evidence in " << dir << "\n";
    }
  }

  // Names the step the journey is at, for the failure report.
  void step(const std::string& name) {
    // Progress lines carry the milliseconds since started_, which the test resets at its start so
    // fixture setup is not counted.
    step_ = name;
    std::cout << "[journey] " << name << " at "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started_)
                     .count()
              << " ms" << std::endl;
  }

  // Shorthand for the host's condition wait, with a 30 s default that longer steps override.
  bool wait(const std::string& condition, std::chrono::milliseconds timeout = 30s) {
    return host_->wait_for(condition, timeout);
  }

  // Clicks the first enabled button or menu item (in `scope`) whose label is
  // `text` or whose text is `text`, alone or as its first line.
  bool press(const std::string& text, const std::string& scope = "body") {
    // The first enabled match in document order wins. An exact aria-label matches, as does text
    // equal to `text`, or text that starts with it and has whitespace right after: "Note" matches
    // "Note\n2" but not "Notes". Returns false when the scope is missing or nothing matches.
    return page(
               "const root = document.querySelector(arguments[1]); if (!root) return false;"
               "const b = [...root.querySelectorAll('button, [role=menuitem]')].find((e) => {"
               "  if (e.disabled) return false;"
               "  if (e.getAttribute('aria-label') === arguments[0]) return true;"
               "  const t = e.textContent.trim();"
               "  return t === arguments[0] || (t.startsWith(arguments[0]) &&"
               "    /\\s/.test(t[arguments[0].length]));"
               "});"
               "if (!b) return false; b.click(); return true;",
               json::array({text, scope})) == true;
  }

  // The viewport point (dx, dy) from the top-left of the element, or null.
  json point_in(const std::string& selector, int dx, int dy) {
    // The element is scrolled into view first, so its rectangle is in viewport coordinates, as the
    // pointer actions expect. With left 100.4 and dx 40 the x is 140.
    return page(
        "const e = document.querySelector(arguments[0]); if (!e) return null;"
        "e.scrollIntoView({ block: 'nearest' });"
        "const r = e.getBoundingClientRect();"
        "return [Math.round(r.left + arguments[1]), Math.round(r.top + arguments[2])];",
        json::array({selector, dx, dy}));
  }

  // Builds one WebDriver pointerMove action to the [x, y] pair that point_in returns, taken from
  // the viewport origin over duration_ms.
  static json move_to(const json& at, int duration_ms) {
    return {{"type", "pointerMove"},
            {"duration", duration_ms},
            {"origin", "viewport"},
            {"x", at[0]},
            {"y", at[1]}};
  }

  json stored(const std::string& identifier) {
    return standin_->control("GET", "/transcriptions/" + identifier);
  }

  // What a signed-out Chromium shows at `link` (see public_reader.mjs).
  json read_in_chromium(const std::string& link) {
    // The script's path is built from the NORVANE_SOURCE_DIR environment variable.
    const fs::path script =
        fs::path(std::getenv("NORVANE_SOURCE_DIR")) / "src" / "tests" / "e2e" / "public_reader.mjs";
    const std::string command = "node '" + script.string() + "' '" + link +
                                "' 'http://localhost:" + std::to_string(standin_->port()) + "' '" +
                                failure_evidence_dir().string() + "'";
    // The script's standard output is read. If popen fails, a null json is returned, and the
    // caller's is_object check then fails.
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return json();
    std::string text;
    char buf[4096];
    // Reads in 4 KiB blocks until fread returns 0 at end of output.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    pclose(out);
    // Parsing without exceptions: invalid output becomes a discarded value, which is not an
    // object, so the caller's assertion fails and prints it.
    return json::parse(text, nullptr, false);
  }

  // Starts as "start", so a failure before the first step() still names a stage.
  std::string step_ = "start";
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

TEST_F(DayJourney, FromTheLinkToSigningOut) {
  // Reset here, so the journey time leaves out the fixture's setup.
  started_ = std::chrono::steady_clock::now();

  step("a norvane:// link given to a second launch opens the record tab");
  // Exit code 0 from the second process means the link was handed to the running window.
  auto handed = host_->second_launch({"norvane://new?tab=record"});
  ASSERT_TRUE(handed) << handed.error();
  ASSERT_EQ(*handed, 0) << "the second launch did not hand its link over";
  // Signed out: the sign-in page, which will lead on to the link's page.
  ASSERT_TRUE(
      wait("location.pathname === '/login' && location.search.includes('redirect=')"
           " && !!document.querySelector('#login-email')"))
      << page("return location.href;");

  step("signs in with the demo account");
  ASSERT_TRUE(type_into("#login-email", "demo@norvane.test"));
  ASSERT_TRUE(type_into("#login-password", "Norvane2026"));
  // Scoped to the form, so only the sign-in form's button is pressed.
  ASSERT_TRUE(press("Connexion", "form"));
  // Arriving on /new with tab=record shows that the sign-in followed the redirect to the page of
  // the handed link.
  ASSERT_TRUE(
      wait("location.pathname === '/new' && new URLSearchParams(location.search)"
           ".get('tab') === 'record' && !!document.querySelector("
           "'[data-testid=audio-recorder][data-view=list]')"))
      << page("return location.href;");

  step("records 10 s of microphone and system audio with a note and a marker");
  // The box is clicked only while unchecked, so a box already on stays on. A missing label returns
  // null, which fails the next assertion.
  const json box = page(
      "const label = [...document.querySelectorAll('label')].find((l) =>"
      "  l.textContent.trim() === \"Capturer l'audio système (Zoom, Meet, etc.)\");"
      "if (!label) return null;"
      "const input = label.querySelector('input[type=checkbox]');"
      "if (!input.checked) input.click();"
      "return input.checked;");
  ASSERT_EQ(box, true) << "the system audio box is missing";
  // Made by the server itself: a player client's tone has holes of its own
  // when the machine is busy, which would count against the recording.
  ASSERT_EQ(sound::pactl("load-module module-sine sink=norvane_null frequency=" +
                         std::to_string(static_cast<int>(kSystemTone))),
            0);
  ASSERT_TRUE(
      wait("[...document.querySelectorAll('button')].some((b) =>"
           " b.textContent.trim() === 'Enregistrer' && !b.disabled)"));
  ASSERT_TRUE(press("Enregistrer", "[data-testid=audio-recorder]"));
  const std::string recorder = "document.querySelector('[data-testid=audio-recorder]')";
  ASSERT_TRUE(wait(recorder + ".dataset.status === 'recording'"));
  // The clock text is compared as a string; its zero-padded, fixed-width form keeps that in time
  // order, so "00:02.3" >= "00:02". The marker and note come at least two seconds in.
  ASSERT_TRUE(wait("document.querySelector('[data-testid=clock]').textContent.trim() >= '00:02'"));
  ASSERT_TRUE(press("Flag"));
  ASSERT_TRUE(press("Note"));
  ASSERT_TRUE(wait("!!document.querySelector('textarea[aria-label=\"Écrire une note...\"]')"));
  ASSERT_TRUE(type_into("textarea[aria-label=\"Écrire une note...\"]", "Budget validé"));
  ASSERT_TRUE(press("Ajouter"));
  // Two capture items: the marker from Flag and the note just added.
  ASSERT_TRUE(wait("document.querySelectorAll('[data-testid=capture-items] li').length === 2"));
  // Stopped by the page itself once its clock shows 10 s: a driver round
  // trip can take a second on a loaded machine.
  const auto stopped = host_->run_async(R"(
    const clock = document.querySelector('[data-testid=clock]');
    const wait = () => {
      if (clock.textContent.trim() < '00:10.0') return setTimeout(wait, 10);
      document.querySelector('button[aria-label=stop]').click();
      done(clock.textContent.trim());
    };
    wait();
  )");
  // The result holds the clock text passed to done, or the error if the script failed.
  ASSERT_TRUE(stopped) << stopped.error();
  // The player view is taken as the sign that the recording has stopped and been saved.
  ASSERT_TRUE(wait(recorder + ".dataset.view === 'player'"));

  // The file holds 10 s of both sources, and the index its note and marker.
  const json index =
      json::parse(read_bytes(host_->data_dir() / "recordings" / "recordings.json"), nullptr, false);
  // The index must list exactly one recording, the one just made.
  ASSERT_TRUE(index.is_array() && index.size() == 1) << index;
  const double recorded = index[0]["duration"].get<double>();
  // Stopped at 10 s on the page's clock; the host stops a moment later on a loaded machine.
  EXPECT_GE(recorded, 9.8) << index;
  // The lower bound allows a stop just under 10 s on the host's side, and the upper bound allows
  // the host's lag after the page's click.
  EXPECT_LE(recorded, 12.5) << index;
  EXPECT_EQ(index[0]["notes"].size(), 1u) << index;
  EXPECT_EQ(index[0]["flags"].size(), 1u) << index;
  const auto decoded = media::decode_file(index[0]["filePath"].get<std::string>());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // Only the left channel is analysed; both tones are looked for in it.
  const auto left = decoded->channel(0);
  // 4800-sample windows at 48 kHz are 0.1 s each, so a 10 s file gives about 100 windows per tone.
  const auto system = media::tone_windows(left, 48000, kSystemTone, 4800);
  const auto mic = media::tone_windows(left, 48000, kMicTone, 4800);
  // Integer form of with_tone / windows >= 0.7, with no division: 100 windows need at least 70
  // with the tone.
  EXPECT_GE(system.with_tone * 10, system.windows * 7)
      << system.with_tone << " of " << system.windows;
  EXPECT_GE(mic.with_tone * 10, mic.windows * 7) << mic.with_tone << " of " << mic.windows;

  step("sends the recording to transcription from the local recordings list");
  // Slow enough to see the page wait, then change by itself.
  ASSERT_FALSE(
      standin_->control("POST", "/new-transcription", {{"completeAfterMs", 6000}}).is_null());
  ASSERT_TRUE(press("Retour à la liste"));
  ASSERT_TRUE(wait(recorder + ".dataset.view === 'list' && !!document.querySelector("
                              "'[data-testid=recording-row]')"));
  // Scoped to the recording row, so the button pressed is the row's own.
  ASSERT_TRUE(press("Transcrire", "[data-testid=recording-row]"));
  ASSERT_TRUE(wait("location.pathname.startsWith('/t/')")) << page("return location.href;");
  // slice(3) drops the "/t/" prefix: "/t/abc" gives "abc".
  const std::string id = page("return location.pathname.slice(3);").get<std::string>();

  step("the transcript page updates by itself when processing ends");
  // A reload would erase this marker, so finding it still true after the body appears shows that
  // the page updated in place.
  page("window.__sameDocument = true; return true;");
  // Usually still processing here; a slow machine may have taken longer than the service.
  const json waited = page("return !document.querySelector('[data-testid=transcript-body]');");
  ASSERT_TRUE(
      wait("!!document.querySelector('[data-testid=transcript-body] [data-sentence-id]')", 60s));
  EXPECT_EQ(page("return window.__sameDocument === true;"), true) << "the page was reloaded";
  std::cout << "[journey] processing seen before the body: " << waited << std::endl;
  // The transcript lasts as long as the recording, end to end.
  const json bearer = page("return localStorage.getItem('authToken');");
  ASSERT_TRUE(bearer.is_string()) << bearer;
  // Fetched from the service with the page's own bearer token, so the check sees what the
  // signed-in user gets.
  const json doc = service_get(bearer.get<std::string>(), "/users/me/transcription/" + id);
  ASSERT_TRUE(doc.is_object()) << doc;
  EXPECT_NEAR(doc["content"]["metadatas"]["duration"].get<double>(), recorded, 0.5) << doc["infos"];
  const std::string formatted = doc["infos"]["duration"]["formated"].get<std::string>();
  // "0min 10s": whole seconds, rounded.
  int minutes = -1, seconds = -1;
  // Both fields must parse. "0min 10s" gives 0 and 10, so 10 s, which must be within 1 s of the
  // recorded duration.
  ASSERT_EQ(std::sscanf(formatted.c_str(), "%dmin %ds", &minutes, &seconds), 2) << formatted;
  EXPECT_NEAR(minutes * 60 + seconds, recorded, 1.0) << formatted;
  // dump() turns the formatted text into a quoted JavaScript string literal for the includes call.
  EXPECT_TRUE(
      wait("document.querySelector('[data-testid=transcript-meta]').textContent"
           ".includes(" +
               json(formatted).dump() + ")",
           10s))
      << page("return document.querySelector('[data-testid=transcript-meta]').textContent;");
  // The note and the marker taken while recording are in the transcript.
  EXPECT_EQ(doc["content"]["events"].size(), 2u) << doc["content"]["events"];

  step("renames a speaker everywhere");
  const std::string chip = "[data-segment-id='1'] .speaker-chip";
  ASSERT_TRUE(type_into(chip, kSpeaker));
  // Enter confirms the new name, and the dialog then offers how widely to apply it.
  ASSERT_TRUE(press_enter(chip));
  ASSERT_TRUE(wait("!!document.querySelector('[data-testid=rename-dialog]')"));
  ASSERT_TRUE(press("Partout", "[data-testid=rename-dialog]"));
  // speaker_names is keyed by the speaker id's JSON text, so id 1 is looked up as "1".
  const json speaker_id = stored(id)["content"]["segments"][0]["speaker_id"];
  ASSERT_TRUE(eventually(
      [&] {
        return stored(id)["content"]["metadatas"]["speaker_names"][speaker_id.dump()] == kSpeaker;
      },
      20))
      << stored(id)["content"]["metadatas"];

  step("corrects a sentence");
  // Clicking the sentence brings up its edit action, which may show as an aria-label or as text,
  // so the wait accepts either, as press does.
  ASSERT_TRUE(click("[data-sentence-id='1-0']"));
  ASSERT_TRUE(
      wait("[...document.querySelectorAll('button')].some((b) =>"
           " b.getAttribute('aria-label') === 'Éditer la phrase' ||"
           " b.textContent.trim() === 'Éditer la phrase')"));
  ASSERT_TRUE(press("Éditer la phrase"));
  ASSERT_TRUE(wait("!!document.querySelector('#edit-sentence')"));
  ASSERT_TRUE(type_into("#edit-sentence", kCorrected));
  ASSERT_TRUE(press("Valider"));
  ASSERT_TRUE(eventually(
      [&] { return stored(id)["content"]["segments"][0]["sentences"][0]["text"] == kCorrected; },
      20))
      << stored(id)["content"]["segments"][0];

  step("asks the assistant and sees the answer stream in");
  // The same streaming observer as in the assistant test, installed before the question is sent so
  // no partial text is missed.
  page(
      "window.__states = [];"
      "new MutationObserver(() => {"
      "  const e = document.querySelector('[data-testid=answer-text][data-streaming=true]');"
      "  const t = e && e.textContent;"
      "  if (t && window.__states[window.__states.length - 1] !== t) window.__states.push(t);"
      "}).observe(document.body, { subtree: true, childList: true, characterData: true });"
      "return true;");
  ASSERT_TRUE(type_into("[data-testid=question-input]", "Quelles sont les décisions ?"));
  // The send button is awaited until it is enabled after the question is typed.
  ASSERT_TRUE(wait("!document.querySelector('[data-testid=send-question]').disabled", 10s));
  ASSERT_TRUE(click("[data-testid=send-question]"));
  ASSERT_TRUE(
      wait("!!document.querySelector('[data-role=assistant] [data-testid=answer-markdown]')", 60s));
  EXPECT_GE(page("return window.__states.length;").get<int>(), 2)
      << page("return window.__states;");

  step("adds a tag");
  // A new tag takes three steps: open the picker, press "Nouveau tag", then type into the input
  // with that placeholder and press Enter.
  ASSERT_TRUE(press("Ajouter des tags", "[data-testid=tag-picker]"));
  ASSERT_TRUE(
      wait("!!document.querySelector('[data-testid=tag-picker] [aria-label=\"Nouveau tag\"]')"));
  ASSERT_TRUE(press("Nouveau tag", "[data-testid=tag-picker]"));
  ASSERT_TRUE(wait(
      "!!document.querySelector('[data-testid=tag-picker] input[placeholder=\"Nouveau tag\"]')"));
  ASSERT_TRUE(type_into("[data-testid=tag-picker] input[placeholder=\"Nouveau tag\"]", kTag));
  ASSERT_TRUE(press_enter("[data-testid=tag-picker] input[placeholder=\"Nouveau tag\"]"));
  ASSERT_TRUE(eventually(
      [&] {
        const json tags = stored(id)["tags"];
        for (const json& tag : tags) {
          if (tag["tag"] == kTag) return true;
        }
        return false;
      },
      20))
      << stored(id)["tags"];

  step("moves the transcript into a folder by drag and drop");
  // The title is used both in the tree row's selector and in the exported file's name.
  const std::string title = stored(id)["title"].get<std::string>();
  const std::string row = "[role=treeitem][aria-label=\"" + title + "\"]";
  const std::string folder = "[role=treeitem][aria-label=\"Clients\"]";
  // json(...).dump() turns each selector into a JavaScript string literal with its inner quotes
  // escaped.
  ASSERT_TRUE(wait("!!document.querySelector(" + json(row).dump() +
                   ") && !!document.querySelector(" + json(folder).dump() + ")"));
  const json from = point_in(row, 40, 10);
  const json to = point_in(folder, 60, 14);
  ASSERT_TRUE(from.is_array() && to.is_array()) << from << to;
  // A 4 by 8 pixel move right after pressing starts the drag before the long move to the folder.
  const json nudge = json::array({from[0].get<int>() + 4, from[1].get<int>() + 8});
  // Press on the row, nudge over 50 ms, glide to the folder over 200 ms, and wait 100 ms over it
  // before releasing.
  ASSERT_DONE(host_->driver().perform_actions(
      json::array({{{"type", "pointer"},
                    {"id", "mouse"},
                    {"parameters", {{"pointerType", "mouse"}}},
                    {"actions", json::array({move_to(from, 0),
                                             {{"type", "pointerDown"}, {"button", 0}},
                                             move_to(nudge, 50),
                                             move_to(to, 200),
                                             {{"type", "pause"}, {"duration", 100}},
                                             {{"type", "pointerUp"}, {"button", 0}}})}}})));
  ASSERT_TRUE(eventually([&] { return !stored(id)["folder_id"].is_null(); }, 20))
      << stored(id)["folder_id"];

  step("exports the transcript as Markdown into the download folder");
  ASSERT_TRUE(click("[data-testid=export-button]"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-testid=export-dialog]')"));
  // The radio is found inside its label or through the label's htmlFor. It is clicked, and the
  // check reports whether it ended up checked.
  ASSERT_EQ(page("const label = [...document.querySelectorAll('[data-testid=export-dialog] label')]"
                 "  .find((l) => l.textContent.includes('Fichier Markdown'));"
                 "if (!label) return false;"
                 "const input = label.querySelector('input') ||"
                 "  document.getElementById(label.htmlFor);"
                 "input.click(); return input.checked;"),
            true);
  ASSERT_TRUE(press("Télécharger", "[data-testid=export-dialog]"));
  const fs::path markdown = host_->downloads_dir() / (title + ".md");
  // The file must exist and be non-empty.
  ASSERT_TRUE(eventually([&] { return fs::exists(markdown) && fs::file_size(markdown) > 0; }, 30))
      << markdown;
  // Read as Markdown reads it: "validé\." is "validé.".
  std::string exported;
  // A backslash is dropped only when the next character is punctuation; a backslash before a
  // letter or space stays.
  for (const char c : read_bytes(markdown)) {
    if (!exported.empty() && exported.back() == '\\' && std::ispunct(static_cast<unsigned char>(c)))
      exported.pop_back();
    exported.push_back(c);
  }
  EXPECT_NE(exported.find(kCorrected), std::string::npos) << exported;
  EXPECT_NE(exported.find(kSpeaker), std::string::npos) << exported;

  step("turns sharing on");
  // The export dialog must have closed before the share button is clicked.
  ASSERT_TRUE(wait("!document.querySelector('[data-testid=export-dialog]')"));
  ASSERT_TRUE(click("[data-testid=share-button]"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-testid=share-dialog] [role=switch]')"));
  ASSERT_TRUE(click("[data-testid=share-dialog] [role=switch]"));
  ASSERT_TRUE(eventually([&] { return stored(id)["shared"] == true; }, 20));
  const json link = page("return document.querySelector('[data-testid=share-link]').value;");
  // The link shown must be the host's origin followed by /share/ and the transcription id.
  ASSERT_EQ(link, host_->origin() + "/share/" + id);

  step("opens the public link in a signed-out Chromium");
  const json shown = read_in_chromium(link.get<std::string>());
  // An error key in the script's output means the page could not be read.
  ASSERT_TRUE(shown.is_object() && !shown.contains("error")) << shown;
  EXPECT_EQ(shown["signedIn"], false);
  EXPECT_EQ(shown["title"], title);
  EXPECT_NE(std::find(shown["speakers"].begin(), shown["speakers"].end(), kSpeaker),
            shown["speakers"].end())
      << shown["speakers"];
  EXPECT_NE(std::find(shown["sentences"].begin(), shown["sentences"].end(), kCorrected),
            shown["sentences"].end())
      << shown["sentences"];

  step("signs out");
  // Closed with the Escape key, as a user does.
  ASSERT_DONE(host_->driver().perform_actions(
      json::array({{{"type", "key"},
                    {"id", "keyboard"},
                    {"actions", json::array({{{"type", "keyDown"}, {"value", "\uE00C"}},
                                             {{"type", "keyUp"}, {"value", "\uE00C"}}})}}})));
  // The share dialog must be gone before the user menu is opened.
  ASSERT_TRUE(wait("!document.querySelector('[data-testid=share-dialog]')", 10s));
  ASSERT_TRUE(press("Toggle user menu"));
  ASSERT_TRUE(
      wait("[...document.querySelectorAll('[role=menuitem]')].some((e) =>"
           " e.textContent.trim() === 'Déconnexion')"));
  ASSERT_TRUE(press("Déconnexion"));
  // Signed out means back on /login with the stored token removed.
  ASSERT_TRUE(wait("location.pathname === '/login' && localStorage.getItem('authToken') === null"));

  step("done");
  const auto total =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  // journey_seconds goes into the test's recorded properties, alongside the printed total.
  RecordProperty("journey_seconds", static_cast<int>(total.count()));
  std::cout << "[journey] whole day in " << total.count() << " s" << std::endl;
}

}  // namespace
}  // namespace norvane::host::e2e
