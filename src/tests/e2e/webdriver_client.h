/*
 * Talks to a WebDriver server over HTTP to drive one browser session. create stores the session id
 * that every later call puts into its path, and close sends DELETE and forgets it. All calls go
 * through request, which sends the JSON body for POST, reads the reply and turns either a
 * transport failure or a non-200 status into an error string. screenshot then base64-decodes the
 * returned text into raw PNG bytes.
 */
#pragma once

// A minimal W3C WebDriver client: one session, scripts, URL.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace norvane::host::e2e {

// Path of the WebKit WebDriver binary.
inline constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

// A loopback port nobody listens on right now.
inline int free_port() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

class WebDriverSession {
 public:
  // The 60-second read timeout leaves room for slow scripts and page loads to answer; a driver
  // that cannot be reached fails after 5 seconds.
  WebDriverSession(std::string host, int port) : client_(std::move(host), port) {
    client_.set_read_timeout(60, 0);
    client_.set_connection_timeout(5, 0);
  }

  std::expected<void, std::string> create(const nlohmann::json& capabilities) {
    auto answer = request("POST", "/session", {{"capabilities", capabilities}});
    if (!answer) return std::unexpected(answer.error());
    // The reply's value object carries the id that execute, url, navigate, perform_actions and
    // screenshot all put into their paths.
    id_ = answer->at("sessionId").get<std::string>();
    return {};
  }

  std::expected<void, std::string> close() {
    // Without a session there is nothing to delete, so a second close, or a close before create,
    // succeeds at once.
    if (id_.empty()) return {};
    auto answer = request("DELETE", "/session/" + id_, nullptr);
    // The id is dropped even when the DELETE fails, so active() turns false either way.
    id_.clear();
    if (!answer) return std::unexpected(answer.error());
    return {};
  }

  std::expected<nlohmann::json, std::string> execute(
      const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
    return request("POST", "/session/" + id_ + "/execute/sync",
                   {{"script", script}, {"args", args}});
  }

  // The script's last argument is the callback that ends it.
  std::expected<nlohmann::json, std::string> execute_async(
      const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
    return request("POST", "/session/" + id_ + "/execute/async",
                   {{"script", script}, {"args", args}});
  }

  std::expected<std::string, std::string> url() {
    auto answer = request("GET", "/session/" + id_ + "/url", nullptr);
    if (!answer) return std::unexpected(answer.error());
    // The driver answers with the current URL as a JSON string.
    return answer->get<std::string>();
  }

  std::expected<void, std::string> navigate(const std::string& address) {
    auto answer = request("POST", "/session/" + id_ + "/url", {{"url", address}});
    if (!answer) return std::unexpected(answer.error());
    return {};
  }

  // W3C actions: `sources` is the "actions" array (pointer and key sources).
  std::expected<void, std::string> perform_actions(const nlohmann::json& sources) {
    auto answer = request("POST", "/session/" + id_ + "/actions", {{"actions", sources}});
    if (!answer) return std::unexpected(answer.error());
    return {};
  }

  // The window's content as PNG bytes.
  std::expected<std::string, std::string> screenshot() {
    auto answer = request("GET", "/session/" + id_ + "/screenshot", nullptr);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->is_string()) return std::unexpected("bad screenshot answer");
    return from_base64(answer->get<std::string>());
  }

  // True from a successful create until close.
  bool active() const { return !id_.empty(); }

 private:
  std::expected<nlohmann::json, std::string> request(const std::string& method,
                                                     const std::string& path,
                                                     const nlohmann::json& body) {
    // Only POST sends `body`, serialised with dump(); for DELETE and GET the body is ignored,
    // which is why those callers pass nullptr.
    httplib::Result result = method == "POST"
                                 ? client_.Post(path.c_str(), body.dump(), "application/json")
                             : method == "DELETE" ? client_.Delete(path.c_str())
                                                  : client_.Get(path.c_str());
    if (!result) return std::unexpected("no answer from the driver for " + method + " " + path);
    // Parsing with exceptions off: text that is not JSON yields a discarded value instead of
    // throwing.
    auto json = nlohmann::json::parse(result->body, nullptr, false);
    if (json.is_discarded() || !json.contains("value")) {
      return std::unexpected("bad answer: " + result->body);
    }
    // A failed command still carries JSON, whose `value` holds the driver's error object; it is
    // returned serialised as the error text.
    if (result->status != 200) return std::unexpected(json["value"].dump());
    return json["value"];
  }

  // Each digit adds 6 bits and a byte comes out whenever 8 are waiting. Worked example for "TWE=":
  // T=19 gives 6 bits; W=22 makes bits 1238 and count 12, so count becomes 4 and 1238>>4 = 77
  // ('M'); E=4 makes bits 79236 and count 10, so count becomes 2 and (79236>>2)&0xFF = 97 ('a');
  // '=' is skipped, giving "Ma".
  static std::string from_base64(const std::string& text) {
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
      const auto value = kDigits.find(c);
      if (value == std::string_view::npos) continue;  // padding, line breaks
      // `bits` can wrap past 32 bits, but each output byte needs only the lowest 14 bits, which
      // the unsigned shift keeps.
      bits = (bits << 6) | static_cast<unsigned>(value);
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
      }
    }
    return bytes;
  }

  httplib::Client client_;
  std::string id_;
};

}  // namespace norvane::host::e2e
