// Teams in the real host window, driven through WebKitWebDriver against the
// service stand-in: the signed-in user creates a team, invites a second
// account (which accepts through the service), hands the team over and
// leaves it; the library's team root follows each step.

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

constexpr const char* kInvitee = "hugo.petit@norvane.test";

class TeamsInHost : public StandinHostSuite<TeamsInHost> {
 public:
  static constexpr const char* kHostName = "teams-e2e";

 protected:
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
};

TEST_F(TeamsInHost, CreatesInvitesHandsOverAndLeavesATeam) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());
  const auto invitee = token({{"email", kInvitee}});
  ASSERT_TRUE(invitee) << invitee.error();

  ASSERT_DONE(signed_in_at("/teams"));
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
  const std::string other = *invitee;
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
