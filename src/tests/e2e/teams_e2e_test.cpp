// Teams in the real host window, driven through WebKitWebDriver against the
// service stand-in: the signed-in user creates a team, invites a second
// account (which accepts through the service), hands the team over and
// leaves it; the library's team root follows each step.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "src/tests/e2e/host_fixture.h"
#include "src/tests/e2e/standin_process.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kInvitee = "hugo.petit@norvane.test";

bool eventually(const std::function<bool()>& check, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

class TeamsInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("NORVANE_SOURCE_DIR");
    if (!host_unavailable().empty() || source == nullptr) return;
    standin_ = std::make_unique<Standin>();
    if (!standin_->start(fs::path(source) / "tools" / "service-standin" / "server.mjs")) {
      setup_error_ = "the service stand-in did not start";
      return;
    }
    // The page's content security policy admits "localhost" origins only.
    const std::string service = "localhost:" + std::to_string(standin_->port());
    setenv("NORVANE_TEST_PAGE_SETTINGS",
           json{{"apiBaseUrl", "http://" + service}, {"realtimeBaseUrl", "ws://" + service}}
               .dump()
               .c_str(),
           1);
    auto started = HostInstance::start("teams-e2e");
    if (started) {
      host_ = std::move(*started);
    } else {
      setup_error_ = started.error();
    }
  }

  static void TearDownTestSuite() {
    host_.reset();
    standin_.reset();
    unsetenv("NORVANE_TEST_PAGE_SETTINGS");
  }

  void SetUp() override {
    if (const std::string why = host_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set (the stand-in is not found)";
    }
    ASSERT_TRUE(host_ != nullptr && standin_ != nullptr) << setup_error_;
  }

  static json page(const std::string& script, const json& args = json::array()) {
    auto answer = host_->driver().execute(script, args);
    return answer ? *answer : json();
  }

  // A service call made as another account, as that user's own client would.
  static int service_call(const std::string& token, const std::string& method,
                          const std::string& path) {
    httplib::Client client("127.0.0.1", standin_->port());
    client.set_read_timeout(10, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    auto result =
        method == "POST" ? client.Post(path, auth, "", "application/json") : client.Get(path, auth);
    return result ? result->status : 0;
  }

  static json team_cards() {
    return page(
        "return [...document.querySelectorAll('[data-testid=team-card-name]')]"
        "  .map((e) => e.textContent.trim());");
  }

  static json library_teams() {
    return page(
        "return [...document.querySelectorAll('[data-library-tree] [data-node-type=team]')]"
        "  .map((e) => e.getAttribute('aria-label'));");
  }

  static bool contains(const json& list, const std::string& name) {
    if (!list.is_array()) return false;
    for (const auto& item : list) {
      if (item == name) return true;
    }
    return false;
  }

  // Types into a field the way a user does: the value, then input and change.
  static bool type_into(const std::string& selector, const std::string& text) {
    return page(
               "const field = document.querySelector(arguments[0]);"
               "if (!field) return false;"
               "field.focus(); field.value = arguments[1];"
               "field.dispatchEvent(new Event('input', { bubbles: true }));"
               "return true;",
               json::array({selector, text})) == true;
  }

  static bool click(const std::string& selector) {
    return page(
               "const e = document.querySelector(arguments[0]);"
               "if (!e || e.disabled) return false; e.click(); return true;",
               json::array({selector})) == true;
  }

  static bool has_toast(const std::string& text) {
    return page(
               "return [...document.querySelectorAll('#norvane-toasts .toast-message')]"
               "  .some((e) => e.textContent === arguments[0]);",
               json::array({text})) == true;
  }

  static inline std::unique_ptr<Standin> standin_;
  static inline std::unique_ptr<HostInstance> host_;
  static inline std::string setup_error_;
};

TEST_F(TeamsInHost, CreatesInvitesHandsOverAndLeavesATeam) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const json token = standin_->control("POST", "/token", json::object());
  ASSERT_TRUE(token.is_object() && token.contains("access_token")) << token;
  const json invitee = standin_->control("POST", "/token", {{"email", kInvitee}});
  ASSERT_TRUE(invitee.is_object() && invitee.contains("access_token")) << invitee;

  ASSERT_TRUE(eventually([] { return page("return document.readyState") == "complete"; }, 30));
  page("localStorage.setItem('authToken', arguments[0]); location.assign(arguments[1]);",
       json::array({token["access_token"], host_->origin() + "/teams"}));
  ASSERT_TRUE(eventually([] { return contains(team_cards(), "Équipe Recherche"); }, 30))
      << "the teams page did not list the demo account's teams: " << team_cards();

  // Create a team.
  ASSERT_DONE(host_->click_button("Créer une équipe"));
  ASSERT_TRUE(eventually([] { return type_into("#new-team-name", "Studio Hôte"); }, 10));
  ASSERT_TRUE(eventually([] { return host_->click_button("Créer l'équipe").has_value(); }, 10));
  ASSERT_TRUE(eventually([] { return contains(team_cards(), "Studio Hôte"); }, 20)) << team_cards();
  ASSERT_TRUE(eventually([] { return contains(library_teams(), "Studio Hôte"); }, 20))
      << "the library did not show the new team: " << library_teams();

  // Invite the second account from the team's card.
  ASSERT_TRUE(click("[data-team=studio-hote] button[aria-label='Inviter un utilisateur']"));
  ASSERT_TRUE(eventually([] { return type_into("#invite-email", kInvitee); }, 10));
  ASSERT_DONE(host_->click_button("Ajouter l'email"));
  ASSERT_TRUE(
      eventually([] { return host_->click_button("Envoyer 1 invitation").has_value(); }, 10));
  ASSERT_TRUE(eventually([] { return has_toast("Invitation envoyée avec succès"); }, 20));

  // The invited account accepts through the service; the invitation is spent.
  const std::string other = invitee["access_token"];
  const json invitations = [&] {
    httplib::Client client("127.0.0.1", standin_->port());
    auto result = client.Get("/invitations", {{"Authorization", "Bearer " + other}});
    return result ? json::parse(result->body, nullptr, false) : json();
  }();
  ASSERT_TRUE(invitations.is_array() && invitations.size() == 1) << invitations;
  const std::string accept = "/invitations/" + invitations[0]["id"].dump() + "/accept";
  ASSERT_EQ(service_call(other, "POST", accept), 200);
  ASSERT_EQ(service_call(other, "POST", accept), 410);

  // The panel lists the new member once the service pushes the change.
  ASSERT_TRUE(click("[data-team=studio-hote]"));
  const std::string member_row =
      "[data-testid=member-row][data-email='" + std::string(kInvitee) + "']";
  ASSERT_TRUE(eventually(
      [&] {
        return page("return !!document.querySelector(arguments[0])", json::array({member_row})) ==
               true;
      },
      20))
      << "the new member never appeared in the panel";

  // Hand the team over, then leave it.
  ASSERT_TRUE(click(member_row + " button[aria-label='Options du membre']"));
  ASSERT_TRUE(eventually([&] { return click("[data-testid=member-action-transfer]"); }, 10));
  ASSERT_TRUE(
      eventually([] { return host_->click_button("Confirmer le transfert").has_value(); }, 10));
  ASSERT_TRUE(eventually([] { return has_toast("Propriété transférée avec succès"); }, 20));
  ASSERT_TRUE(eventually(
      [] {
        return page(
                   "return !!document.querySelector(\"[data-team=studio-hote] "
                   "button:not([aria-label])\")") == true;
      },
      20))
      << "the card did not offer to leave the team";
  ASSERT_TRUE(click("[data-team=studio-hote] button:not([aria-label])"));
  ASSERT_TRUE(
      eventually([] { return click("[data-testid=leave-team-confirm] button:last-child"); }, 10));
  ASSERT_TRUE(eventually([] { return has_toast("Vous avez été retiré de l'équipe"); }, 20));
  EXPECT_TRUE(eventually([] { return !contains(team_cards(), "Studio Hôte"); }, 20))
      << team_cards();
  EXPECT_TRUE(eventually([] { return !contains(library_teams(), "Studio Hôte"); }, 20))
      << library_teams();
  // The new owner still has it.
  httplib::Client client("127.0.0.1", standin_->port());
  auto roles = client.Get("/team/members/me", {{"Authorization", "Bearer " + other}});
  ASSERT_TRUE(roles);
  EXPECT_EQ(json::parse(roles->body)["studio-hote"], "admin");
}

}  // namespace
}  // namespace norvane::host::e2e
