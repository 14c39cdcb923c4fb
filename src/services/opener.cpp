/*
 * Decides which link addresses the host may open, opens them with xdg-open through a Launcher, and
 * supplies the page script that routes "_blank" link clicks to "opener.open". open_link checks the
 * length, then is_allowed_link, then calls the launcher. spawn_detached starts a program with
 * posix_spawnp, without a shell, and reaps it on a background thread.
 */
#include "src/services/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace norvane::host::services {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The allowed pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ checked by
// hand: a regular expression engine recurses once per character here, and a
// long enough address from the page ran the host out of stack.
bool is_allowed_link(std::string_view address) {
  if (address.size() > kMaxLinkLength) return false;
  // xdg-open is itself a shell script; control characters have no place in a link.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!address.starts_with(prefix)) continue;
    // At least one word character, then at least one more character.
    return address.size() >= prefix.size() + 2 && is_word_char(address[prefix.size()]);
  }
  return false;
}

std::expected<void, std::string> open_link(std::string_view address, const Launcher& launcher) {
  // Checked here too so an oversized address gets the fixed message rather than being echoed back
  // in full.
  if (address.size() > kMaxLinkLength) return std::unexpected(std::string(kLinkTooLongError));
  if (!is_allowed_link(address)) {
    return std::unexpected("Not allowed to open this address: " + std::string(address));
  }
  auto launched = launcher({"xdg-open", std::string(address)});
  if (!launched)
    return std::unexpected("Failed to open " + std::string(address) + ": " + launched.error());
  return {};
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected("nothing to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes a null-terminated char* array; the pointers point into argv's strings,
  // which outlive the synchronous call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  // posix_spawnp reports failure through its return value, not errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // A detached thread waits for the child so it does not linger as a zombie; waitpid is retried
  // when a signal interrupts it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::string_view link_opening_script() {
  // The window flag keeps a second injection from adding a second click handler; clicks on links
  // with other targets or addresses are left to the page.
  static constexpr std::string_view script = R"JS((function () {
  if (window.__NORVANE_LINK_OPENER__) return;
  window.__NORVANE_LINK_OPENER__ = true;
  var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];
  function onClick(event) {
    // Another handler of the page may already have taken the click over.
    if (event.defaultPrevented) return;
    var node = event.target;
    if (node && node.nodeType !== 1) node = node.parentElement;
    var anchor = node && node.closest ? node.closest('a') : null;
    if (!anchor) return;
    var href = anchor.href;
    if (!href || anchor.target !== '_blank') return;
    if (!prefixes.some(function (p) { return href.indexOf(p) === 0; })) return;
    event.preventDefault();
    var host = window.__NORVANE_HOST__;
    if (host && host.invoke) {
      host.invoke('opener.open', { path: href }).catch(function (err) {
        console.error('Failed to open link:', err);
      });
    }
  }
  function attach() { document.addEventListener('click', onClick); }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach);
  } else {
    attach();
  }
})();
)JS";
  return script;
}

}  // namespace norvane::host::services
