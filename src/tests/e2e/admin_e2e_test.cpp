// The admin panel in the real host window, driven through WebKitWebDriver
// against the service stand-in: the administrator creates an organisation,
// whose owner then signs in with the temporary password the page shows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "src/tests/e2e/standin_host_suite.h"

namespace norvane::host::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AdminInHost : public StandinHostSuite<AdminInHost> {
 public:
  static constexpr const char* kHostName = "admin-e2e";
};

TEST_F(AdminInHost, CreatesAnOrganisationWhoseOwnerSignsIn) {
  ASSERT_FALSE(standin_->control("POST", "/reset", json::object()).is_null());

  ASSERT_DONE(signed_in_at("/admin"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('#org-name')"))
      << "the admin panel did not open";

  ASSERT_TRUE(type_into("#org-name", "Studio Hôte"));
  ASSERT_TRUE(type_into("#org-owner-email", "chef@studio.test"));
  ASSERT_DONE(host_->click_button("Créer l'organisation"));
  ASSERT_TRUE(host_->wait_for("!!document.querySelector('[data-testid=organization-created]')",
                              std::chrono::seconds(20)))
      << "no created panel";
  const json password =
      page("return document.querySelectorAll('[data-testid=organization-created] input')[1].value");
  ASSERT_TRUE(password.is_string() && !password.get<std::string>().empty()) << password;

  httplib::Client client("127.0.0.1", standin_->port());
  client.set_read_timeout(10, 0);
  auto signed_in =
      client.Post("/login", json{{"email", "chef@studio.test"}, {"password", password}}.dump(),
                  "application/json");
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->status, 200) << signed_in->body;
}

}  // namespace
}  // namespace norvane::host::e2e
