#pragma once

// The service stand-in (tools/service-standin) as a child process on a port
// of its own choosing, with its test-only control routes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace norvane::host::e2e {

// The service stand-in on a port of its own choosing; the port is read from
// its first line ("stand-in: listening on http://127.0.0.1:PORT ...").
class Standin {
 public:
  Standin() = default;
  ~Standin() { stop(); }
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  // Starts `server` (the stand-in's server.mjs) with node; false when it did not listen.
  bool start(const std::filesystem::path& server) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = server.string();
    char* argv[] = {const_cast<char*>("node"),
                    const_cast<char*>(script.c_str()),
                    const_cast<char*>("--port"),
                    const_cast<char*>("0"),
                    const_cast<char*>("--host"),
                    const_cast<char*>("127.0.0.1"),
                    nullptr};
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    if (spawned != 0) {
      pid_ = 0;
      return false;
    }
    // Blocking reads end with the first line, or with the process.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && read(output_, &c, 1) == 1) line += c;
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(R"(listening on http://[\d.]+:(\d+))"))) {
      return false;
    }
    port_ = std::stoi(match[1]);
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
  }

  int port() const { return port_; }

  // A control route of the stand-in; null when it did not answer 200.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    const std::string target = "/__control" + path;
    auto result = method == "POST" ? client.Post(target.c_str(), body.dump(), "application/json")
                                   : client.Get(target.c_str());
    if (!result || result->status != 200) return nullptr;
    return nlohmann::json::parse(result->body, nullptr, false);
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  int port_ = 0;
};

}  // namespace norvane::host::e2e
