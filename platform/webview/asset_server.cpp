#include "platform/webview/asset_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <thread>

#include <httplib.h>

#include "platform/webview/worker_pool.h"

namespace norvane::webview {

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (const EmbeddedAsset* asset = table.find(path)) return asset;
  if (const EmbeddedAsset* asset = table.find(std::string(path) + ".html")) return asset;
  return table.find("index.html");
}

std::string_view cache_control_for(const EmbeddedAsset& asset) {
  if (!asset.is_html && asset.path.starts_with("_app/immutable/")) {
    return "public, max-age=31536000, immutable";
  }
  return "no-cache";
}

namespace {

// Why [::1]:port cannot be bound, or 0 when it can. Tells a machine without
// IPv6 loopback (fine: "localhost" then means 127.0.0.1) from a port that
// another program holds there (not fine: the window could load its pages).
int ipv6_loopback_bind_error(std::uint16_t port) {
  const int sock = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return errno;
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  const int result = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int error = result == 0 ? 0 : errno;
  ::close(sock);
  return error;
}

// httplib closes a bound socket only once it serves: serve, then stop.
void release(httplib::Server& server) {
  std::thread serving([&server] { server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.stop();
  serving.join();
}

}  // namespace

struct AssetServer::Impl {
  // The web view's six connections per host, the automation driver's, and one
  // spare. Started as connections come: the web view uses one of the two
  // loopback addresses, so the other server mostly never starts one.
  static constexpr std::size_t kWorkers = 8;
  // Requests one connection serves before it closes: the page's files load
  // over the web view's six connections without opening new ones.
  static constexpr std::size_t kRequestsPerConnection = 100;

  const AssetTable* table = nullptr;
  std::string csp;
  std::shared_ptr<const FileRoute> files;
  std::uint16_t port = 0;
  httplib::Server v4;
  httplib::Server v6;
  std::thread v4_thread;
  std::thread v6_thread;

  void configure(httplib::Server& server) {
    // Only SO_REUSEADDR: a port held by another process must fail to bind.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // A connection kept alive holds its worker until it goes idle for the
    // keep-alive time. The web view loads the page over six connections at
    // once: with fewer workers, the requests beyond them wait those seconds.
    server.new_task_queue = [] { return new OnDemandPool(kWorkers); };
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    if (files) add_file_route(server, files);  // before the catch-all
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      const EmbeddedAsset* asset = resolve_asset(*table, request.path);
      response.set_header("Cache-Control",
                          std::string(asset != nullptr ? cache_control_for(*asset) : "no-cache"));
      if (asset == nullptr) {
        response.status = 404;
        response.set_content("Not Found", "text/plain; charset=utf-8");
        return;
      }
      if (asset->is_html) response.set_header("Content-Security-Policy", csp);
      response.set_content(asset->bytes.data(), asset->bytes.size(),
                           std::string(asset->content_type).c_str());
    });
  }
};

AssetServer::AssetServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AssetServer::~AssetServer() { stop(); }

std::uint16_t AssetServer::port() const { return impl_->port; }

void AssetServer::stop() {
  if (!impl_) return;
  impl_->v4.stop();
  impl_->v6.stop();
  if (impl_->v4_thread.joinable()) impl_->v4_thread.join();
  if (impl_->v6_thread.joinable()) impl_->v6_thread.join();
}

std::expected<std::unique_ptr<AssetServer>, std::string> AssetServer::start(
    const AssetTable& table, std::string csp, std::uint16_t port,
    std::shared_ptr<const FileRoute> files) {
  auto impl = std::make_unique<Impl>();
  impl->table = &table;
  impl->csp = std::move(csp);
  impl->files = std::move(files);
  impl->configure(impl->v4);
  impl->configure(impl->v6);

  // Probe [::1] first when the port is known: a bound but never listening
  // server socket cannot be released through httplib.
  if (port != 0 && ipv6_loopback_bind_error(port) == EADDRINUSE) {
    return std::unexpected(std::string(kUnableToSpawnServer));
  }
  if (port == 0) {
    const int bound = impl->v4.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return std::unexpected(std::string(kUnableToSpawnServer));
    impl->port = static_cast<std::uint16_t>(bound);
  } else {
    if (!impl->v4.bind_to_port("127.0.0.1", port)) {
      return std::unexpected(std::string(kUnableToSpawnServer));
    }
    impl->port = port;
  }
  impl->v6.set_address_family(AF_INET6);
  const bool has_v6 = impl->v6.bind_to_port("::1", impl->port);
  Impl* raw = impl.get();
  if (!has_v6) {
    // Someone took [::1] since the probe: the window could load its pages.
    const int why = ipv6_loopback_bind_error(impl->port);
    if (why != EADDRNOTAVAIL && why != EAFNOSUPPORT) {
      release(raw->v4);
      return std::unexpected(std::string(kUnableToSpawnServer));
    }
    // Machines without IPv6 loopback still resolve "localhost" to 127.0.0.1.
    std::fprintf(stderr, "Norvane: asset server not listening on [::1]:%u\n",
                 static_cast<unsigned>(impl->port));
  }

  raw->v4_thread = std::thread([raw] { raw->v4.listen_after_bind(); });
  if (has_v6) raw->v6_thread = std::thread([raw] { raw->v6.listen_after_bind(); });
  // stop() is a no-op until a server runs, so wait for that before handing
  // the server out.
  for (int i = 0; i < 2000 && !(raw->v4.is_running() && (!has_v6 || raw->v6.is_running())); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<AssetServer>(new AssetServer(std::move(impl)));
}

std::expected<void, std::string> AssetServerService::init(const AppHandle& app) {
  static const AssetTable empty{};
  const AppConfig& config = app.config();
  auto started = AssetServer::start(config.assets ? *config.assets : empty,
                                    config.content_security_policy, port_, config.file_route);
  if (!started) {
    failure_ = started.error();
    return {};
  }
  server_ = std::move(*started);
  return {};
}

}  // namespace norvane::webview
