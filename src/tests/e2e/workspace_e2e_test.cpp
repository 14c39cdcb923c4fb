// The transcript workspace in the real host window against the service
// stand-in, with real pointer input from WebDriver actions: the 3-hour
// transcript opens and a clicked sentence is selected; a transcript dragged
// before another in the library stays there after a reload; full-height pages
// fit the window below the drag strip.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class WorkspaceInHost : public StandinHostSuite<WorkspaceInHost> {
 public:
  static constexpr const char* kHostName = "workspace-e2e";

 protected:
  void SetUp() override {
    StandinHostSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  }

  // Signed in as the demo account, on `path`.
  static void open_signed_in(const std::string& path) {
    const auto bearer = token();
    ASSERT_TRUE(bearer) << bearer.error();
    ASSERT_DONE(host_->open("/favicon.svg"));
    page("localStorage.setItem('authToken', arguments[0]); return true;", json::array({*bearer}));
    ASSERT_DONE(host_->open(path));
  }

  // The viewport point at (dx, dy) from the top-left of the first element
  // matching `selector` (dy < 0: from its bottom), or null.
  static json point_in(const std::string& selector, int dx, int dy) {
    return page(
        "const e = document.querySelector(arguments[0]); if (!e) return null;"
        "e.scrollIntoView({ block: 'nearest' });"
        "const r = e.getBoundingClientRect();"
        "const y = arguments[2] < 0 ? r.bottom + arguments[2] : r.top + arguments[2];"
        "return [Math.round(r.left + arguments[1]), Math.round(y)];",
        json::array({selector, dx, dy}));
  }

  static json pointer(const json& steps) {
    return json::array({{{"type", "pointer"},
                         {"id", "mouse"},
                         {"parameters", {{"pointerType", "mouse"}}},
                         {"actions", steps}}});
  }

  static json move_to(const json& at, int duration_ms) {
    return {{"type", "pointerMove"},
            {"duration", duration_ms},
            {"origin", "viewport"},
            {"x", at[0]},
            {"y", at[1]}};
  }
};

// Below the drag strip, pages that fill the window (the workspace with its
// full-height sidebar, a transcript) fit it exactly.
TEST_F(WorkspaceInHost, FullHeightPagesFitTheWindowBelowTheDragStrip) {
  const std::pair<const char*, const char*> pages[] = {
      {"/dashboard", "[data-testid=workspace-sidebar]"},
      {"/t/demo-seminaire-3h", "[data-testid=transcript-view]"},
  };
  for (const auto& [path, shown] : pages) {
    SCOPED_TRACE(path);
    open_signed_in(path);
    ASSERT_TRUE(
        host_->wait_for("document.documentElement.classList.contains('platform-desktop') && "
                        "!!document.querySelector('" +
                            std::string(shown) + "')",
                        30s));
    const json sizes = page("return [document.documentElement.scrollHeight, window.innerHeight];");
    ASSERT_TRUE(sizes.is_array()) << sizes;
    EXPECT_LE(sizes[0].get<double>(), sizes[1].get<double>()) << sizes;
  }
}

TEST_F(WorkspaceInHost, TheLongTranscriptOpensAndAClickedSentenceIsSelected) {
  open_signed_in("/t/demo-seminaire-3h");
  ASSERT_TRUE(host_->wait_for(
      "document.querySelector('[data-testid=transcript-body] [data-sentence-id]') !== null", 30s))
      << "the body never showed a sentence";
  // Every turn and event of the 3 hours ends up drawn.
  ASSERT_TRUE(host_->wait_for(
      "(() => { const b = document.querySelector('[data-testid=transcript-body]');"
      " return Number(b.dataset.items) >= 2000 && b.dataset.drawn === b.dataset.items; })()",
      30s))
      << page(
             "const b = document.querySelector('[data-testid=transcript-body]');"
             "return [b.dataset.items, b.dataset.drawn];");

  // A sentence far down the body, clicked with the pointer.
  const std::string target = "[data-testid=transcript-body] [data-sentence-id]";
  const json id = page(
      "const all = document.querySelectorAll(arguments[0]);"
      "const e = all[Math.floor(all.length / 2)]; e.id = 'picked-sentence';"
      "return e.dataset.sentenceId;",
      json::array({target}));
  ASSERT_TRUE(id.is_string()) << id;
  const json at = point_in("#picked-sentence", 4, 6);
  ASSERT_TRUE(at.is_array()) << at;
  ASSERT_DONE(host_->driver().perform_actions(
      pointer(json::array({move_to(at, 0),
                           {{"type", "pointerDown"}, {"button", 0}},
                           {{"type", "pointerUp"}, {"button", 0}}}))));
  EXPECT_TRUE(host_->wait_for(
      "document.querySelector('#picked-sentence').classList.contains('is-selected') &&"
      " document.querySelectorAll('[data-testid=transcript-body] .is-selected').length === 1",
      10s))
      << "the clicked sentence " << id << " was not selected";
}

TEST_F(WorkspaceInHost, ADraggedTranscriptKeepsItsPlaceAfterAReload) {
  const json library = {
      {"transcriptions",
       json::array({{{"identifier", "alpha"}, {"title", "Alpha"}, {"order", "a0"}},
                    {{"identifier", "bravo"}, {"title", "Bravo"}, {"order", "a1"}},
                    {{"identifier", "charlie"}, {"title", "Charlie"}, {"order", "a2"}}})}};
  ASSERT_FALSE(standin_->control("POST", "/library", library).is_null());
  open_signed_in("/dashboard");
  const std::string names =
      "[...document.querySelectorAll('[role=tree] [role=group][aria-label=Personnel] "
      "[role=treeitem]')].map((e) => e.getAttribute('aria-label'))";
  const std::string order = "return " + names + ";";
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[role=treeitem][aria-label=Charlie]')", 30s));
  ASSERT_EQ(page(order), json({"Alpha", "Bravo", "Charlie"}));

  // Pressed on Charlie, moved in steps, released on the top edge of Alpha.
  const json from = point_in("[role=treeitem][aria-label=Charlie]", 40, 10);
  const json to = point_in("[role=treeitem][aria-label=Alpha]", 60, 3);
  ASSERT_TRUE(from.is_array() && to.is_array()) << from << to;
  const json nudge = json::array({from[0].get<int>() + 4, from[1].get<int>() + 8});
  ASSERT_DONE(host_->driver().perform_actions(
      pointer(json::array({move_to(from, 0),
                           {{"type", "pointerDown"}, {"button", 0}},
                           move_to(nudge, 50),
                           move_to(to, 200),
                           {{"type", "pause"}, {"duration", 100}},
                           {{"type", "pointerUp"}, {"button", 0}}}))));
  ASSERT_TRUE(host_->wait_for(names + ".join() === 'Charlie,Alpha,Bravo'", 15s)) << page(order);

  // Kept by the service: the same order after a reload.
  ASSERT_TRUE(
      host_->wait_for("[...document.querySelectorAll('#norvane-toasts .toast-message')]"
                      ".some((e) => e.textContent === 'Ordre mis à jour avec succès')",
                      15s));
  ASSERT_DONE(host_->open("/dashboard"));
  ASSERT_TRUE(
      host_->wait_for("!!document.querySelector('[role=treeitem][aria-label=Charlie]')", 30s));
  EXPECT_EQ(page(order), json({"Charlie", "Alpha", "Bravo"}));
}

}  // namespace
}  // namespace norvane::host::e2e
