#include "platform/webview/origin.h"

#include <gtest/gtest.h>

#include "platform/webview/bridge_script.h"

namespace norvane::webview {
namespace {

TEST(Origin, MatchesOnlyTheExactOrigin) {
  const Origin own{"http", "localhost", 14273};
  struct Case {
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"http://localhost:14273", true},
      {"http://localhost:14273/", true},
      {"http://localhost:14273/t/abc?x=1#y", true},
      {"HTTP://LocalHost:14273/x", true},
      {"http://localhost:14274/", false},
      {"http://localhost/", false},
      {"https://localhost:14273/", false},
      {"ws://localhost:14273/", false},
      {"http://127.0.0.1:14273/", false},
      {"http://[::1]:14273/", false},
      {"http://localhost.evil.example:14273/", false},
      {"http://evil.example/?http://localhost:14273", false},
      {"http://localhost:14273@evil.example/", false},
      {"http://user@localhost:14273/", false},
      {"http://localhost:014273/", true},  // same port number
      {"http://localhost:99999/", false},
      {"http://localhost:/", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_origin(c.url, own), c.matches) << c.url;
  }
}

TEST(Origin, FillsDefaultPorts) {
  EXPECT_EQ(parse_origin("https://api.example/x")->port, 443);
  EXPECT_EQ(parse_origin("http://api.example")->port, 80);
  EXPECT_EQ(parse_origin("http://[::1]:8080/")->host, "[::1]");
  EXPECT_FALSE(parse_origin("custom://host/"));
}

TEST(BridgeScript, CarriesTokenAndOriginAsJsonStrings) {
  const std::string script = bridge_script("ab\"c", "http://localhost:14273");
  EXPECT_NE(script.find(R"("ab\"c")"), std::string::npos);
  EXPECT_NE(script.find(R"("http://localhost:14273")"), std::string::npos);
  EXPECT_NE(script.find("messageHandlers.norvane"), std::string::npos);
}

}  // namespace
}  // namespace norvane::webview
